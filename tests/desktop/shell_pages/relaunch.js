// Injected by the shell's test hook: the instance reports its login window and asks for a
// relaunch a moment later (the test removes this script first, so the next one does not).
(() => {
  const shell = window.__KELVO_SHELL__
  window.addEventListener('load', async () => {
    await shell.plugin('test:report', { line: JSON.stringify({ window: 'login', check: 'up', value: Date.now() }) })
    setTimeout(() => shell.plugin('process:relaunch'), 1000)
  })
})()
