// Injected by the shell's test hook: sends texts holding half a character through the
// bridge, and lets a frame inside the login page post to the program's message handler
// directly, as a page holding a foreign frame would. Reports as JSON lines through
// "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label !== 'login') return
  const line = (check, value) => JSON.stringify({ window: label, check, value })
  const report = (check, value) => shell.plugin('test:report', { line: line(check, value) })
  const outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, value: error }),
    )
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function run() {
    // An emoji cut by UTF-16 index: its first half in a value, its second half in a key.
    const emoji = '\u{1F600}'
    const halves = {
      text: 'cut ' + emoji.slice(0, 1) + '|' + emoji + '|',
      ['key ' + emoji.slice(1)]: 1,
      escapeLookalike: '\\ud83d',
    }
    await report('halves', await outcome(shell.invoke('test_echo', halves)))

    const frame = document.createElement('iframe')
    document.body.appendChild(frame)
    const handler = frame.contentWindow.webkit?.messageHandlers?.kelvo
    let posted = false
    if (handler) {
      const call = { id: 1, kind: 'plugin', name: 'test:report', args: { line: line('fromFrame', true) } }
      handler.postMessage(JSON.stringify(call))
      posted = true
    }
    await report('framePosted', posted)
    // The frame's call, had it been taken, would have been answered before this one.
    await report('afterFrame', await outcome(shell.invoke('test_echo', { a: 1 })))
    await pause(300)
    await report('done', true)
  }

  window.addEventListener('load', () => run().catch((error) => report('failure', String(error))))
})()
