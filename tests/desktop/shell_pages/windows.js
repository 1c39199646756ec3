// Injected by the shell's test hook: the login window opens two windows through the
// program's "open_window" command, as a page does, and reports each answer; every window
// reports what its page found in its bootstrap global.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, value: error }),
    )
  const bootstrap = window.__WINDOW_BOOTSTRAP__

  async function openWindows() {
    await report('alpha', await outcome(shell.invoke('open_window', {
      request: { label: 'alpha', url: '/popup', x: 100, y: 80, width: 640, height: 480 },
    })))
    await report('beta', await outcome(shell.invoke('open_window', { request: { label: 'beta', url: '/popup', isMaximized: true } })))
    await report('away', await outcome(shell.invoke('open_window', { request: { label: 'away', url: 'https://example.com/' } })))
    await report('done', true)
  }

  window.addEventListener('load', () => {
    if (label === 'login') openWindows().catch((error) => report('failure', String(error)))
    else report('bootstrap', bootstrap && { label: bootstrap.label, workspaceId: bootstrap.workspaceId })
  })
})()
