// Injected by the shell's test hook into every window: "ann" signs in (mode `vj`, local),
// opens a pop-out of her own from "main" and logs out; the login window that comes back
// signs "bob" in. Each window reports who it serves, as JSON lines through "test:report".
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
  // The windows share one storage: the step the run has reached.
  const step = (next) => (next ? localStorage.setItem('vk-relogin', next) : localStorage.getItem('vk-relogin'))

  async function atLogin() {
    const user = step() === 'ann-out' ? 'bob' : 'ann'
    step(`${user}-signing-in`)
    await report(`login-${user}`, await outcome(shell.invoke('login', { request: { username: user, password: `${user}-pw` } })))
  }

  async function atMain() {
    const session = await shell.invoke('get_session')
    const user = session?.result?.username ?? session?.username
    await report(`main-${user}`, { workspaceId: window.__WINDOW_BOOTSTRAP__?.workspaceId })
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
    const run = label === 'login' ? atLogin : label === 'main' ? atMain : atPopOut
    run().catch((error) => report('failure', String(error)))
  })
})()
