#!/usr/bin/env node
// Price stream into a grid through the market-data worker, in Debian's Chromium.
// Feeds RATE price updates a second for SECONDS seconds over 2,000 contracts and reports
// frames per second, the longest main-thread task, where the page's main thread spent its
// time (script, style, layout, the rest) and the post-to-paint lag.
//   node bench/web/grid-stream.mjs [--rate 50000] [--seconds 10]
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const ratePerSecond = numberArg('rate', 50_000)
const seconds = numberArg('seconds', 10)

const { browser, page, url, close } = await openBenchPage('tests/browser/pages/bench-grid.html', { width: 1000, height: 900 })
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
  const share = (name) => Math.round(((after[name] - before[name]) / (after.TaskDuration - before.TaskDuration)) * 100)
  console.log(`grid stream: ${result.sent} price updates in ${round(result.seconds)} s over 2000 contracts`)
  console.log(`  frames per second      ${round(result.fps)}   (goal > 50)`)
  console.log(`  longest main-thread task ${result.longestTaskMs ? `${round(result.longestTaskMs)} ms` : 'none over 50 ms'}   (goal <= 50 ms; longest frame gap ${round(result.longestFrameMs)} ms)`)
  console.log(`  main thread busy       ${Math.round(((after.TaskDuration - before.TaskDuration) / result.seconds) * 100)} %: script ${share('ScriptDuration')} %, style ${share('RecalcStyleDuration')} %, layout ${share('LayoutDuration')} %, other (paint, messages) ${100 - share('ScriptDuration') - share('RecalcStyleDuration') - share('LayoutDuration')} %`)
  console.log(`  post-to-paint lag      median ${round(result.medianLagMs)} ms, p99 ${round(result.p99LagMs)} ms over ${result.delivered} delivered ticks   (goal median < 50 ms)`)
} finally {
  await close()
}
