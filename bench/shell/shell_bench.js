// Page side of the window event benchmark, the same in the program's window and in the
// bare WebKitGTK floor (event_floor.c): listens to price events, echoes the sequence
// numbers of each batch back in one call, and starts each run once the last one is in.
// The native side times everything; the runs are reported through "test:report".
(() => {
  const page = '/__test/events.html'
  if (location.pathname !== page) {
    location.replace(page)
    return
  }
  const shell = window.__KELVO_SHELL__
  const report = (line) => shell.plugin('test:report', { line: JSON.stringify(line) })
  const runs = [
    ['flood', 100000, 0],
    ['at20k', 60000, 20000],
    ['at100k', 200000, 100000],
  ]

  let seqs = []
  const echo = () => {
    const batch = seqs
    seqs = []
    shell.plugin('test:echo', { seqs: batch })
  }

  // The page asks to be shown, as the app's pages do once mounted: else the program's
  // fallback shows the window seconds later, in the middle of a run, and with it begins
  // preparing the main window. The runs start once the window has painted.
  const shown = async () => {
    await shell.invoke('show_window_by_label', { req: { windowLabel: shell.metadata.currentWindow.label } })
    for (let frame = 0; frame < 2; ++frame) await new Promise((resolve) => requestAnimationFrame(resolve))
  }

  window.addEventListener('load', async () => {
    try {
      await shown()
      let first = true
      await shell.listen('trade:md:price', (payload) => {
        if (first) report({ check: 'payload_bytes', value: JSON.stringify(payload).length })
        first = false
        // The echo goes once this batch's script has run.
        if (seqs.push(payload.mdp.volume) === 1) queueMicrotask(echo)
      })
      for (const [run, count, rate] of runs) await shell.plugin('test:stream', { run, count, rate })
      await report({ check: 'done' })
    } catch (error) {
      await report({ check: 'failure', value: String(error) })
    }
  })
})()
