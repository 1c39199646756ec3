// Injected by the shell's test hook into every window of the program under test. It checks
// what pages rely on from the real shell and reports each finding as one JSON line through
// "test:report"; the window test reads the lines back.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, value: error }),
    )
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  // Taken at document start, before any page script can touch them.
  const globals = {
    settings: window.__APP_SETTINGS__,
    bootstrap: window.__WINDOW_BOOTSTRAP__,
    settingsFrozen: Object.isFrozen(window.__APP_SETTINGS__),
    deletable: Object.getOwnPropertyDescriptor(window, '__WINDOW_BOOTSTRAP__')?.configurable === true,
  }

  async function firstLoad() {
    await report('globals', globals)
    await report('name', await outcome(shell.plugin('app:getName')))
    await report('version', await outcome(shell.plugin('app:getVersion')))
    await report('absentPlugin', await outcome(shell.plugin('log:info', { message: 'x' })))
    await report('echo', await outcome(shell.invoke('test_echo', { a: 1, text: 'quote " and \u2028 line' })))
    await report('unknownCommand', await outcome(shell.invoke('no_such_command')))
    let evalBlocked = false
    try {
      eval('1')
    } catch {
      evalBlocked = true
    }
    await report('evalBlocked', evalBlocked)

    const seen = []
    const unlisten = await shell.listen('test:tick', (payload) => seen.push(payload.seq))
    const emitted = await shell.plugin('test:emit', { topic: 'test:tick', count: 2000 })
    const inOrder = seen.every((seq, i) => seq === i)
    await report('stream', { emitted, received: seen.length, inOrder })
    unlisten()
    await shell.plugin('test:emit', { topic: 'test:tick', count: 10 })
    await pause(100)
    await report('afterUnlisten', seen.length)

    await report('openHttps', await outcome(shell.plugin('opener:openUrl', { url: 'https://example.com/docs' })))
    await report('openFile', await outcome(shell.plugin('opener:openUrl', { url: 'file:///etc/passwd' })))
    sessionStorage.setItem('probe-reloaded', 'yes')
    location.reload()
  }

  function nextMessage(target) {
    return new Promise((resolve) => target.addEventListener('message', (event) => resolve(event.data), { once: true }))
  }

  function follow(href, target) {
    const link = document.createElement('a')
    link.href = href
    if (target) link.target = target
    document.body.appendChild(link)
    link.click()
    link.remove()
  }

  async function secondLoad() {
    await report('sessionStorage', sessionStorage.getItem('probe-reloaded'))
    const worker = new Worker('/__test/worker.js', { type: 'module' })
    const workerReply = Promise.race([
      nextMessage(worker),
      new Promise((resolve) => worker.addEventListener('error', (event) => resolve('worker failed: ' + event.message))),
    ])
    worker.postMessage(20)
    await report('worker', await workerReply)

    const channel = new BroadcastChannel('probe')
    const broadcast = nextMessage(channel)
    await shell.invoke('open_window', { request: { label: 'second', url: '/main' } })
    await report('broadcast', await broadcast)

    location.href = 'https://example.org/away'
    location.href = 'file:///etc/passwd'
    follow('https://example.org/link')
    follow('mailto:desk@example.com')
    follow('ftp://example.org/file')
    follow('https://example.net/blank', '_blank')
    follow('http://example.net/plain', '_blank')
    window.open('https://example.net/popup')
    await pause(1000)
    await report('stillHere', location.href)
    await report('done', true)
  }

  async function secondWindow() {
    await report('globals', globals)
    const channel = new BroadcastChannel('probe')
    channel.postMessage('hello from second')
  }

  window.addEventListener('load', () => {
    const run = label !== 'login' ? secondWindow : sessionStorage.getItem('probe-reloaded') ? secondLoad : firstLoad
    run().catch((error) => report('failure', String(error)))
  })
})()
