// Injected by the shell's test hook: collects the connection statuses the login window
// hears on "trade:ws:telemetry" and reports them all after each one, as JSON lines through
// "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label !== 'login') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const statuses = []

  async function watch() {
    await shell.listen('trade:ws:telemetry', (payload) => {
      if (payload.kind !== 'trade-ws-status') return
      statuses.push(payload.event.status)
      report('statuses', statuses)
    })
    await report('listening', true)
  }

  window.addEventListener('load', () => watch().catch((e) => report('failure', String(e))))
})()
