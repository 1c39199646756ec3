#!/usr/bin/env node
// Price stream into a grid, in Debian's Chromium: RATE price updates a second for SECONDS
// seconds over 2,000 contracts, made by a feed worker and posted to the page a batch at a
// time. Measured in the same run: the program's grid (the ticks go through the page's event
// listeners, the market-data worker and the grid component), the real watchlist panel (the
// same road on through the price store and the panel's batch handling, from the shell's
// event delivery on) and their floor, a bare AG Grid fed the same batches with
// applyTransactionAsync. Reports frames per second, the
// longest main-thread task, where the main thread spent its time and the post-to-paint lag,
// with the ratios against the floor and the load average.
//   node bench/web/grid-stream.mjs [--rate 50000] [--seconds 10]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const ratePerSecond = numberArg('rate', 50_000)
const seconds = numberArg('seconds', 10)

async function measure(benchPage) {
  const { browser, page, url, close } = await openBenchPage(benchPage, { width: 1000, height: 900 })
  try {
    await page.goto(url)
    await page.waitForFunction(() => 'runGridStreamBench' in window)
    await page.evaluate(() => window.runGridStreamBench({ ratePerSecond: 2_000, seconds: 1 })) // warm-up
    // Where the page's main thread spent the run: script, style, layout, and the rest of its tasks.
    const cdp = await browser.newCDPSession(page)
    await cdp.send('Performance.enable')
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    const before = await metrics()
    const result = await page.evaluate((options) => window.runGridStreamBench(options), { ratePerSecond, seconds })
    const after = await metrics()
    const busy = after.TaskDuration - before.TaskDuration
    const share = (name) => Math.round(((after[name] - before[name]) / busy) * 100)
    return { ...result, busyPercent: Math.round((busy / result.seconds) * 100), shares: [share('ScriptDuration'), share('RecalcStyleDuration'), share('LayoutDuration')] }
  } finally {
    await close()
  }
}

function report(name, r) {
  const [script, style, layout] = r.shares
  console.log(`  ${name}: ${r.sent} updates in ${round(r.seconds)} s`)
  console.log(`    frames per second        ${round(r.fps)}`)
  console.log(`    longest main-thread task ${r.longestTaskMs ? `${round(r.longestTaskMs)} ms` : 'none over 50 ms'} (longest frame gap ${round(r.longestFrameMs)} ms)`)
  console.log(`    main thread busy         ${r.busyPercent} %: script ${script} %, style ${style} %, layout ${layout} %, other ${100 - script - style - layout} %`)
  console.log(`    post-to-paint lag        median ${round(r.medianLagMs)} ms, p99 ${round(r.p99LagMs)} ms over ${r.delivered} ticks`)
}

const floor = await measure('tests/browser/pages/bench-grid-floor.html')
const ours = await measure('tests/browser/pages/bench-grid.html')
const watchlist = await measure('tests/browser/pages/bench-watchlist.html')
console.log(`grid stream: ${ratePerSecond} updates/s over 2000 contracts, load average ${loadavg().map(round).join(' ')}`)
report('floor (bare AG Grid, applyTransactionAsync)', floor)
report('the program\'s grid (event listeners, market-data worker, grid component)', ours)
report('the watchlist panel (shell events, market-data worker, price store, panel)', watchlist)
const ratios = (name, r) =>
  console.log(`  ratios, ${name}: frames per second ${round(r.fps / floor.fps)}x the floor, median lag ${round(r.medianLagMs / floor.medianLagMs)}x, p99 lag ${round(r.p99LagMs / floor.p99LagMs)}x`)
ratios('grid', ours)
ratios('watchlist', watchlist)
