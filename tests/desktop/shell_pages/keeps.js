// Injected by the shell's test hook beside login.js, after page_kit.js, in a demo run. The
// phase the test serves at /__test/phase.json says what "main" does: "change" adds a panel
// with the group's plus button, opens the window "second" and switches theme and language in
// its header; "check" reports what came back, then switches to a new workspace and back as
// the workspace screen does (the command, then a reload under the new id). "second" reports
// the look it shows whenever it changes.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label === 'login') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  const channel = new BroadcastChannel('keeps-test')

  async function until(find, what) {
    for (let waited = 0; waited < 30000; waited += 100) {
      const found = find()
      if (found) return found
      await pause(100)
    }
    throw new Error(`timed out waiting for ${what}`)
  }

  const look = () => {
    const root = document.documentElement
    const text = getComputedStyle(root).getPropertyValue('--app-text-color')
    return { lang: root.lang, theme: text.includes('255, 255, 255') ? 'dark' : 'light' }
  }
  const panels = () => [...document.querySelectorAll('.dv-tab [data-panel-id]')].map((tab) => tab.getAttribute('data-panel-id')).sort()
  const invoke = (command, args) => shell.invoke(command, args)

  async function showLook() {
    let last = ''
    for (;;) {
      const now = JSON.stringify(look())
      if (now !== last && document.documentElement.lang) {
        last = now
        await report('look', look())
        channel.postMessage('second shows its look')
      }
      await pause(100)
    }
  }

  async function change() {
    const addPanel = await until(() => document.querySelector('[data-test="add-panel"]'), 'the plus button of a group')
    await pause(1000) // the restored layout settles
    await report('before', { panels: panels(), look: look() })
    const secondShows = new Promise((resolve) => (channel.onmessage = resolve))
    await invoke('open_window', { request: { label: 'second', url: '/popup' } })
    await secondShows
    addPanel.click()
    await until(() => panels().length === 2, 'the added panel')
    await window.__pageKit.darkChinese()
    await until(() => look().lang === 'zh-CN' && look().theme === 'dark', 'the new look')
    await report('changed', { panels: panels(), look: look() })
  }

  async function reloadUnder(workspaceId, step) {
    await invoke('switch_workspace', { req: { workspaceId } })
    sessionStorage.setItem('vozira-kelvo:active-workspace-id', workspaceId)
    sessionStorage.setItem('keeps:step', step)
    location.reload()
  }

  async function check() {
    await until(() => panels().length > 0, 'the restored layout')
    await pause(1000)
    const step = sessionStorage.getItem('keeps:step') ?? 'restored'
    await report(step, { panels: panels(), look: look() })
    if (step === 'restored') {
      await invoke('create_workspace', { req: { workspaceId: 'desk' } })
      await reloadUnder('desk', 'away')
    } else if (step === 'away') {
      await reloadUnder('default', 'back')
    }
  }

  window.addEventListener('load', async () => {
    try {
      if (label !== 'main') return await showLook()
      const phase = await fetch('/__test/phase.json').then((reply) => reply.json())
      await (phase.phase === 'change' ? change() : check())
    } catch (error) {
      await report('failure', String(error))
    }
  })
})()
