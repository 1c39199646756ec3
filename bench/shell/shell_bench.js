// Page side of the shell benchmark, injected by the shell's test hook into every window.
// The "login" window measures command round trips, then events into itself alone, then
// into four windows; the other windows only count what they receive. Each figure is
// reported as one JSON line through "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const nowUs = () => (performance.timeOrigin + performance.now()) * 1000
  const quantile = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b)
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
  }
  const topic = 'bench:price'
  const control = new BroadcastChannel('bench')

  // Receives `count` events; resolves with the time from `since` to the last one and the latencies.
  function receive(count, since) {
    return new Promise((resolve) => {
      const latencies = []
      let unlisten
      shell
        .listen(topic, (payload) => {
          latencies.push(nowUs() - payload.emitted_us)
          if (latencies.length === count) {
            unlisten()
            resolve({ seconds: (performance.now() - since()) / 1000, latencies })
          }
        })
        .then((u) => (unlisten = u))
    })
  }

  async function roundTrips(n) {
    const times = []
    const groupTimes = []
    const group = 10
    let groupStart = performance.now()
    for (let i = 0; i < n; i++) {
      const start = performance.now()
      await shell.invoke('test_echo', { i })
      const end = performance.now()
      times.push(end - start)
      if ((i + 1) % group === 0) {
        groupTimes.push((end - groupStart) / group)
        groupStart = end
      }
    }
    // The page clock is coarse (WebKit rounds it to about 1 ms), so single calls cannot show
    // a median below it: the mean over all calls, and the median of the per-call time of
    // groups of ten calls in a row, resolve a tenth of that.
    return {
      calls: n,
      mean_ms: times.reduce((a, b) => a + b, 0) / n,
      median_ms: quantile(times, 0.5),
      median_of_10_call_means_ms: quantile(groupTimes, 0.5),
      p99_ms: quantile(times, 0.99),
    }
  }

  // Messages from the other windows, by kind.
  function whenAll(kind, windows, run) {
    if (windows.length === 0) return Promise.resolve([])
    return new Promise((resolve) => {
      const seen = new Map()
      const onMessage = (event) => {
        if (event.data.kind !== kind || event.data.run !== run) return
        seen.set(event.data.window, event.data)
        if (windows.every((w) => seen.has(w))) {
          control.removeEventListener('message', onMessage)
          resolve([...seen.values()])
        }
      }
      control.addEventListener('message', onMessage)
    })
  }

  async function stream(run, count, rate, others = []) {
    let start = 0
    const received = receive(count, () => start)
    const othersDone = whenAll('done', others, run)
    await new Promise((resolve) => setTimeout(resolve, 50))
    start = performance.now()
    await shell.plugin('test:emit', { topic, count, rate })
    const { latencies } = await received
    const reports = await othersDone
    const seconds = (performance.now() - start) / 1000
    return {
      windows: 1 + others.length,
      events_per_window: count,
      events_per_s_per_window: Math.round(count / seconds),
      latency_median_ms: quantile(latencies, 0.5) / 1000,
      latency_p99_ms: quantile(latencies, 0.99) / 1000,
      other_windows_latency_median_ms: reports.map((r) => r.latency_median_ms),
    }
  }

  const runs = [
    ['fourWindowsFlood', 100000, 0],
    ['fourWindowsAt20k', 60000, 20000],
  ]

  async function lead() {
    await report('roundTrip', await roundTrips(3000))
    await report('oneWindowFlood', await stream('one', 100000, 0))
    await report('oneWindowAt20k', await stream('one', 60000, 20000))

    const others = ['bench-2', 'bench-3', 'bench-4']
    const ready = whenAll('ready', others, 'all')
    for (const w of others) await shell.plugin('test:open_window', { label: w, path: '/main' })
    await ready
    for (const [run, count, rate] of runs) await report(run, await stream(run, count, rate, others))
    await report('done', true)
  }

  // Another window: listens for the whole benchmark and tells the lead when each run has arrived.
  async function follow() {
    let received = 0
    let run = 0
    let target = runs[0][1]
    let latencies = []
    await shell.listen(topic, (payload) => {
      latencies.push(nowUs() - payload.emitted_us)
      if (++received !== target) return
      control.postMessage({ kind: 'done', run: runs[run][0], window: label, latency_median_ms: quantile(latencies, 0.5) / 1000 })
      latencies = []
      if (++run < runs.length) target += runs[run][1]
    })
    control.postMessage({ kind: 'ready', run: 'all', window: label })
  }

  window.addEventListener('load', () => {
    ;(label === 'login' ? lead() : follow()).catch((error) => report('failure', String(error)))
  })
})()
