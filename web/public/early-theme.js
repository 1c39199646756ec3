// Runs before any module and before the first paint, so a dark window never flashes white
// and Chinese text is drawn with simplified-Chinese glyphs from the first frame.
// Kept as a file of its own: the pages' Content-Security-Policy allows no inline scripts.
;(function () {
  var settings = window.__APP_SETTINGS__ || {}
  var fromQuery = new URLSearchParams(window.location.search).get('theme')
  var theme = settings.theme || fromQuery || 'light'
  var root = document.documentElement
  root.classList.remove('light', 'dark')
  root.classList.add(theme)
  root.lang = settings.language === 'zh' ? 'zh-CN' : 'en'
})()
