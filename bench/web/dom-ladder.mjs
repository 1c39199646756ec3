#!/usr/bin/env node
// The depth ladder in Debian's Chromium (production build): depth records of its contract at
// 200/s while 20,000 price ticks/s stream through the page's event listener and market-data
// worker. Measured in the same page and run: the real ladder, and a bare AG Grid of the same
// 31 rows fed each depth record by applyTransaction with the same stream running. Reports
// main-thread time per depth update for both, and for the stream alone, whose cost both
// share; their ratios, the longest task and the load.
//   node bench/web/dom-ladder.mjs [--seconds 8]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const seconds = numberArg('seconds', 8)
const { browser, page, url, close } = await openBenchPage('tests/browser/pages/bench-dom.html', { width: 700, height: 820 })
try {
  await page.goto(url)
  await page.waitForFunction(() => 'runDomBench' in window)
  const cdp = await browser.newCDPSession(page)
  await cdp.send('Performance.enable')
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  const measure = async (target) => {
    await page.evaluate((t) => window.runDomBench({ target: t, seconds: 1 }), target) // warm-up
    const before = await busy()
    const result = await page.evaluate((o) => window.runDomBench(o), { target, seconds })
    const spent = (await busy()) - before
    return { ...result, busyMs: spent * 1000, perUpdateMs: (spent * 1000) / result.depthSent }
  }
  const results = {}
  for (const target of ['stream', 'floor', 'ladder', 'stream', 'floor', 'ladder']) {
    const r = await measure(target)
    results[target] = results[target] && results[target].perUpdateMs < r.perUpdateMs ? results[target] : r
  }
  const names = {
    stream: 'the stream alone (event listener, market-data worker, stores)',
    floor: 'bare AG Grid, 31 rows by applyTransaction',
    ladder: 'the ladder (worker, depth store, rows, grid)',
  }
  console.log(`depth ladder: 200 depth records/s of its contract with 20,000 price ticks/s, ${seconds} s a run (best of two), load average ${loadavg().map(round).join(' ')}`)
  for (const [name, r] of Object.entries(results)) {
    console.log(
      `  ${names[name]}: ${r.depthSent} depth + ${r.priceSent} price events in ${round(r.seconds)} s, main thread ${round(r.busyMs / r.seconds / 10)} % busy, ${r.perUpdateMs.toFixed(3)} ms per depth update, longest task ${r.longestTaskMs ? `${round(r.longestTaskMs)} ms` : 'none over 50 ms'}`,
    )
  }
  // What the grid work adds over the stream both share, per depth update.
  const own = (name) => Math.max(results[name].perUpdateMs - results.stream.perUpdateMs, 0.001)
  console.log(`  above the stream alone: ladder ${own('ladder').toFixed(3)} ms, bare grid ${own('floor').toFixed(3)} ms per depth update`)
  console.log(`  ratio: main-thread time per depth update ${round((results.ladder.perUpdateMs / results.floor.perUpdateMs) * 100) / 100}x the bare grid with the stream, ${round((own('ladder') / own('floor')) * 100) / 100}x above it (goal at most 1.5x)`)
} finally {
  await close()
}
