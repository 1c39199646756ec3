// Injected by the shell's test hook into every window: "ann" signs in (mode `vj`, local),
// opens a pop-out of her own from "main" and logs out; the login window that comes back
// signs "bob" in. Before each sign-in the login window waits until the main window's page
// has loaded (it is made while the trader types); before ann's it also tries a sign-in that
// is refused. Each window reports who it serves, as JSON lines through "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  const outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, value: error }),
    )
  // The windows share one storage: the step the run has reached, and counts of the main
  // windows' pages loaded and begun.
  const step = (next) => (next ? localStorage.setItem('vk-relogin', next) : localStorage.getItem('vk-relogin'))
  const count = (name) => Number(localStorage.getItem(name) ?? 0)
  const countUp = (name) => localStorage.setItem(name, String(count(name) + 1))

  async function until(check, what) {
    for (let waited = 0; waited < 30000; waited += 50) {
      if (check()) return
      await pause(50)
    }
    throw new Error(`timed out waiting for ${what}`)
  }

  async function atLogin() {
    const user = step() === 'ann-out' ? 'bob' : 'ann'
    await until(() => count('vk-relogin-main-loads') >= (user === 'ann' ? 1 : 2), `a main window page before ${user}'s sign-in`)
    if (user === 'ann') {
      const refused = await outcome(shell.invoke('login', { request: { username: 'no/such', password: 'x' } }))
      await report('refused', { refused: !refused.ok, mainStarted: count('vk-relogin-main-starts') > 0 })
    }
    step(`${user}-signing-in`)
    localStorage.setItem('vk-relogin-signin-at', String(Date.now()))
    await report(`login-${user}`, await outcome(shell.invoke('login', { request: { username: user, password: `${user}-pw` } })))
  }

  async function atMain(loadedAt) {
    await shell.started
    countUp('vk-relogin-main-starts')
    const session = await shell.invoke('get_session')
    const user = session?.result?.username ?? session?.username
    await report(`main-${user}`, {
      workspaceId: window.__WINDOW_BOOTSTRAP__?.workspaceId,
      loadedBeforeSignIn: loadedAt < Number(localStorage.getItem('vk-relogin-signin-at')),
      mainLoads: count('vk-relogin-main-loads'),
    })
    if (user !== 'ann') return report('done', true)
    await report('ann-pop', await outcome(shell.invoke('open_window', { request: { label: 'ann-pop', url: '/popup' } })))
    // Logs out once the pop-out has shown its page (it notes that in the shared storage).
    for (let tries = 0; tries < 300 && localStorage.getItem('vk-relogin-pop') !== 'opened'; tries++) await pause(100)
    step('ann-out')
    await report('logout', await outcome(shell.invoke('logout')))
  }

  window.addEventListener('load', () => {
    const atPopOut = async () => {
      await report('opened', true)
      localStorage.setItem('vk-relogin-pop', 'opened')
    }
    const loadedAt = Date.now()
    if (label === 'main') countUp('vk-relogin-main-loads')
    const run = label === 'login' ? atLogin : label === 'main' ? () => atMain(loadedAt) : atPopOut
    run().catch((error) => report('failure', String(error)))
  })
})()
