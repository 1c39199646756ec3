// Injected by the shell's test hook: signs in through the real login screen of the login
// window with the user name "trader", and reports any error the screen shows.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label !== 'login') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function until(find, what) {
    for (let waited = 0; waited < 20000; waited += 50) {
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
    const username = await until(() => document.querySelector('#login-username'), 'the user name field')
    // The screen loads the remembered users once shown; type after that has settled.
    await pause(1500)
    type(username, 'trader')
    await pause(100)
    type(document.querySelector('#login-password'), 'trader-password')
    await pause(100)
    document.querySelector('#login-submit').click()
    await report('submitted', true)
    const error = await until(() => document.querySelector('[data-test="login-error"]')?.textContent.trim(), 'an error')
    await report('error', error)
  }

  window.addEventListener('load', () => signIn().catch(() => {}))
})()
