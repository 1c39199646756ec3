// Injected by the shell's test hook: the login window hands in a burst of order audit
// events at once and, the moment the last is accepted, asks the program to exit, while
// its writer is still behind. Reports how many were accepted.
(() => {
  const shell = window.__KELVO_SHELL__
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: 'login', check, value }) })
  const count = 3000

  async function burst() {
    const timestampMs = Date.now()
    const appended = Array.from({ length: count }, (_, i) =>
      shell.invoke('append_order_audit_event', {
        event: { auditId: `drain-${i}`, timestampMs, action: 'submit', status: 'sent', source: 'frontend', qty: 1 },
      }),
    )
    const answers = await Promise.all(appended)
    await report('accepted', answers.filter((answer) => answer?.result != null).length)
    await report('done', true)
    await shell.plugin('process:exit')
  }

  window.addEventListener('load', () => {
    burst().catch((error) => report('failure', error instanceof Error ? String(error) : error))
  })
})()
