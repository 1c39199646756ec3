// Injected by the shell's test hook: the login window opens "main" and a pop-out of the
// active workspace, then switches to the workspace "desk", as the workspace screen does,
// and reports each answer; every other window reports what its page found in its bootstrap.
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

  async function switchWorkspace() {
    await report('main', await outcome(shell.invoke('open_window', { request: { label: 'main', url: '/main' } })))
    await report('extra', await outcome(shell.invoke('open_window', { request: { label: 'extra', url: '/popup' } })))
    await report('switch', await outcome(shell.invoke('switch_workspace', { req: { workspaceId: 'desk' } })))
    await report('done', true)
  }

  window.addEventListener('load', () => {
    if (label === 'login') switchWorkspace().catch((error) => report('failure', String(error)))
    else
      report('bootstrap', bootstrap && {
        workspaceId: bootstrap.workspaceId,
        layouts: bootstrap.dockviewLayouts && Object.keys(bootstrap.dockviewLayouts),
        shell: bootstrap.windowShellLayout,
      })
  })
})()
