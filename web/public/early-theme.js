// Runs before any module and before the first paint, so a dark window never flashes white.
// Kept as a file of its own: the pages' Content-Security-Policy allows no inline scripts.
;(function () {
  var injected = window.__APP_SETTINGS__ && window.__APP_SETTINGS__.theme
  var fromQuery = new URLSearchParams(window.location.search).get('theme')
  var theme = injected || fromQuery || 'light'
  var root = document.documentElement
  root.classList.remove('light', 'dark')
  root.classList.add(theme)
})()
