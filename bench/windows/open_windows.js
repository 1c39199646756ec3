// Injected by the benchmark into every window of the test host: the login window asks for
// COUNT windows at once through "open_window", as pages do, and reports when it asked.
(() => {
  const shell = window.__KELVO_SHELL__
  if (shell.metadata.currentWindow.label !== 'login') return
  const count = Number('__COUNT__')
  window.addEventListener('load', async () => {
    await shell.plugin('test:report', { line: JSON.stringify({ asked_ms: Date.now() }) })
    const opening = []
    for (let i = 1; i <= count; ++i) {
      const request = { label: `w${i}`, url: '/popup', x: 40 * i, y: 30 * i, width: 800, height: 600 }
      opening.push(shell.invoke('open_window', { request }))
    }
    await Promise.all(opening)
  })
})()
