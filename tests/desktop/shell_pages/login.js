// Injected by the shell's test hook: fills in the real login screen of the login window
// (with the account of the test pages' credentials.json when there is one, which may also
// say how long the trader takes to type, "typing_ms"), submits it and reports what the
// screen showed and when the button was pressed, as JSON lines through "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label !== 'login') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function until(find, what, patience = 20000) {
    for (let waited = 0; waited < patience; waited += 50) {
      const found = find()
      if (found) return found
      await pause(50)
    }
    throw new Error(`timed out waiting for ${what}`)
  }

  function type(input, text) {
    input.value = text
    input.dispatchEvent(new Event('input', { bubbles: true }))
  }

  async function signIn() {
    // The screen's first render waits on the page's scripts, slow on a loaded machine.
    const username = await until(() => document.querySelector('#login-username'), 'the user name field', 60000)
    await report('screen', {
      username: true,
      password: document.querySelector('#login-password') !== null,
      submit: document.querySelector('#login-submit') !== null,
    })
    // The account a test serves among its pages, else a made-up one.
    const account = await fetch('/__test/credentials.json')
      .then((reply) => (reply.ok ? reply.json() : null))
      .catch(() => null)
    // The screen loads the remembered users once shown; type after that has settled.
    await pause(account?.typing_ms ?? 1500)
    type(username, account?.username ?? 'alice')
    // A new user name clears the password field, as it does while a person types.
    await pause(100)
    type(document.querySelector('#login-password'), account?.password ?? 'not-a-real-password')
    await pause(100)
    const pressedAt = Date.now()
    document.querySelector('#login-submit').click()
    await report('pressed', pressedAt)
    const error = await until(() => document.querySelector('[data-test="login-error"]')?.textContent.trim(), 'the sign-in answer').catch(
      (e) => {
        const feedback = [...document.querySelectorAll('.n-form-item-feedback')].map((f) => f.textContent.trim())
        throw new Error(`${e.message}; field feedback ${JSON.stringify(feedback)}`)
      },
    )
    await report('error', error)
    await report('done', true)
  }

  window.addEventListener('load', () => signIn().catch((e) => report('failure', String(e))))
})()
