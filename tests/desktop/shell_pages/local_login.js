// Injected by the shell's test hook into every window: the login window signs "ann" in
// through the login command (mode `vj` signs in locally), as the login screen does.
(() => {
  const shell = window.__KELVO_SHELL__
  if (shell.metadata.currentWindow.label !== 'login') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: 'login', check, value }) })
  addEventListener('load', () =>
    shell.invoke('login', { request: { username: 'ann', password: 'ann-pw' } }).catch((error) => report('failure', String(error))),
  )
})()
