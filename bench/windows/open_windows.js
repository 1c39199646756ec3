// Injected by the benchmark into every window of the test host: the login window asks for
// COUNT windows at once through "open_window", as pages do, and reports when it asked;
// each window opened reports once its page has mounted and drawn a frame on screen (a
// hidden window draws none, so a window that the program shows before its page is ready
// reports only when the page is).
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const report = (fields) => shell.plugin('test:report', { line: JSON.stringify(fields) })

  if (label !== 'login') {
    const mounted = () => (document.getElementById('app')?.childElementCount ?? 0) > 0
    const drawn = () => requestAnimationFrame(() => report({ window: label, drawn_ms: Date.now() }))
    window.addEventListener('DOMContentLoaded', () => {
      if (mounted()) return drawn()
      const watch = new MutationObserver(() => {
        if (!mounted()) return
        watch.disconnect()
        drawn()
      })
      watch.observe(document.getElementById('app'), { childList: true })
    })
    return
  }

  const count = Number('__COUNT__')
  window.addEventListener('load', async () => {
    await report({ asked_ms: Date.now() })
    const opening = []
    for (let i = 1; i <= count; ++i) {
      const request = { label: `w${i}`, url: '/popup', x: 40 * i, y: 30 * i, width: 800, height: 600 }
      opening.push(shell.invoke('open_window', { request }))
    }
    await Promise.all(opening)
  })
})()
