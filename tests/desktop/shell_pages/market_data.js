// Injected by the shell's test hook: market-data subscriptions made from real windows. The
// login window opens the window the test serves at /__test/open.json ({label, url}); that
// window's page waits until the test's worker listens (/__test/worker.json is served), then
// - "ladder", a depth pop-out: its panel p1 subscribes prices and depth of CU2612, its panel
//   p2 prices of CU2612 and AL2612 and depth of AL2612; the test then closes the window;
// - "main": its panel p1 subscribes prices and depth of CU2612, then switches to a new
//   workspace "desk" as the workspace screen does (the command, then a reload under the
//   new id), and after the reload subscribes the same again.
// Each reports the answers it got, as JSON lines through "test:report"; the first call
// that fails ends its window's run with a report "failure" of what it rejected with.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })

  async function served(name) {
    for (let waited = 0; waited < 30000; waited += 100) {
      const reply = await fetch(`/__test/${name}`).catch(() => null)
      if (reply?.ok) return reply.json()
      await new Promise((resolve) => setTimeout(resolve, 100))
    }
    throw new Error(`timed out waiting for ${name}`)
  }

  // Each panel: [panel id, price symbols, depth symbols]; the answers in the order sent.
  async function subscribe(panels) {
    const answers = []
    for (const [subId, prices, depth] of panels) {
      const source = { kind: 'window', source: label, primaryId: 'dom', subId }
      answers.push(await shell.invoke('md_subscribe_symbols', { dto: { source, symbols: prices } }))
      answers.push(await shell.invoke('md_dom_subscribe_symbols', { dto: { source, symbols: depth } }))
    }
    return answers
  }

  async function atLadder() {
    await served('worker.json')
    await report('subscribed', await subscribe([['p1', ['CU2612'], ['CU2612']], ['p2', ['CU2612', 'AL2612'], ['AL2612']]]))
  }

  async function atMain() {
    await served('worker.json')
    const held = [['p1', ['CU2612'], ['CU2612']]]
    if (sessionStorage.getItem('md-test:step') === 'switched') return report('resubscribed', await subscribe(held))
    await report('subscribed', await subscribe(held))
    await shell.invoke('create_workspace', { req: { workspaceId: 'desk' } })
    await report('switch', await shell.invoke('switch_workspace', { req: { workspaceId: 'desk' } }))
    sessionStorage.setItem('vozira-kelvo:active-workspace-id', 'desk')
    sessionStorage.setItem('md-test:step', 'switched')
    location.reload()
  }

  async function atLogin() {
    const { label: opened, url } = await served('open.json')
    await report('opened', await shell.invoke('open_window', { request: { label: opened, url } }))
  }

  window.addEventListener('load', () => {
    const run = { login: atLogin, ladder: atLadder, main: atMain }[label]
    run?.().catch((error) => report('failure', error instanceof Error ? String(error) : error))
  })
})()
