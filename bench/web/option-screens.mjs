#!/usr/bin/env node
// The option screens in Debian's Chromium (production build), each against a bare peer
// measured in the same run:
// - the option chain (40 strikes × 2 sides) under 1,000 greeks events/s for its contracts,
//   10,000/s for others and a price batch of its contracts every frame, against a bare AG Grid
//   of the same rows fed the same events through the same listeners with applyTransactionAsync:
//   main-thread time and longest task (goals ≤ 1.3× and ≤ 1.5× the floor's), and grid
//   transactions per display frame (goal at most 1);
// - the surface panel (50 expiries × 20 strikes, a batch every 250 ms) against a bare 3-D
//   chart drawing the same grid directly: redraws per frame (goal at most 1) and the time of a
//   redraw (goal ≤ 1.2× the bare chart's).
// Prints the figures, their ratios and the load average.
//   node bench/web/option-screens.mjs [--seconds 8]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const seconds = numberArg('seconds', 8)
const hundredths = (n) => Math.round(n * 100) / 100
const ratio = (a, b) => (b > 0 ? hundredths(a / b) : Infinity)

async function measure(target) {
  const { browser, page, url, close } = await openBenchPage('tests/browser/pages/bench-options.html', { width: 1400, height: 820 })
  try {
    await page.goto(`${url}?target=${target}`)
    await page.waitForFunction(() => window.benchReady === true, null, { timeout: 120_000 })
    const cdp = await browser.newCDPSession(page)
    await cdp.send('Performance.enable')
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
    await page.evaluate(() => window.runOptionsBench({ seconds: 1 })) // warm-up
    const before = await busy()
    const result = await page.evaluate((s) => window.runOptionsBench({ seconds: s }), seconds)
    return { ...result, busyMs: ((await busy()) - before) * 1000 }
  } finally {
    await close()
  }
}

const results = {}
for (const target of ['chain-floor', 'chain', 'surface-floor', 'surface']) results[target] = await measure(target)
const { chain, 'chain-floor': floor, surface, 'surface-floor': bare } = results

console.log(`option screens, ${seconds} s a run, load average ${loadavg().map(round).join(' ')}`)
const line = (name, r) =>
  console.log(
    `  ${name}: ${round(r.seconds)} s, ${r.frames} frames, main thread ${round(r.busyMs / r.seconds / 10)} % busy, longest task ${r.longestTaskMs ? `${round(r.longestTaskMs)} ms` : 'none over 50 ms'}` +
      (r.transactions ? `, ${r.transactions} grid transactions (${hundredths(r.transactions / r.frames)} a frame)` : '') +
      (r.redraws ? `, ${r.redraws} redraws (${hundredths(r.redraws / r.frames)} a frame, ${round(r.redrawMs / r.redraws)} ms each)` : ''),
  )
line(`bare AG Grid, applyTransactionAsync per event (${floor.sent.own} own + ${floor.sent.others} other greeks, ${floor.sent.batches} price batches)`, floor)
line(`the option chain (${chain.sent.own} own + ${chain.sent.others} other greeks, ${chain.sent.batches} price batches)`, chain)
line(`bare 3-D chart drawing the grid directly (${bare.sent.surfaces} batches)`, bare)
line(`the surface panel (${surface.sent.surfaces} batches)`, surface)
const chainBusy = ratio(chain.busyMs / chain.seconds, floor.busyMs / floor.seconds)
const chainLongest = ratio(chain.longestTaskMs || 50, floor.longestTaskMs || 50)
console.log(`  chain: main-thread time ${chainBusy}x the floor (goal ≤ 1.3x), longest task ${chainLongest}x (goal ≤ 1.5x, 50 ms counted for none), ${hundredths(chain.transactions / chain.frames)} grid transactions a frame (goal ≤ 1)`)
console.log(`  surface: ${hundredths(surface.redraws / surface.frames)} redraws a frame (goal ≤ 1), a redraw ${ratio(surface.redrawMs / surface.redraws, bare.redrawMs / bare.redraws)}x the bare chart's (goal ≤ 1.2x)`)
