#!/usr/bin/env node
// The ladder as a trading screen in Debian's Chromium (production build), each figure against
// its peer in the same page and run:
// - a left click on a ladder bid cell until the order command reaches the shell (confirmation
//   off), against a plain button whose click calls the same command directly; both timed
//   from the press's pointerdown, with real mouse input;
// - 200 working orders of the ladder's contract at 1,000 order updates/s through the order
//   stream: main-thread time per batch of the ladder's own badge refresh, against the same
//   ladder whose grid also rebuilds every shown row each batch, both above the stream alone.
// Prints the ratios, the longest task and the load.
//   node bench/web/dom-orders.mjs [--clicks 60] [--seconds 8]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const clicks = numberArg('clicks', 60)
const seconds = numberArg('seconds', 8)
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
const quantile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))]

const { browser, page, url, close } = await openBenchPage('tests/browser/pages/bench-dom-orders.html', { width: 700, height: 820 })
try {
  await page.goto(url)
  await page.waitForFunction(() => 'runOrderStream' in window)
  await page.evaluate(() => window.ladderReady())
  const cdp = await browser.newCDPSession(page)

  // Clicks, the ladder's and the bare button's taking turns; press and release sent together.
  const mouse = (type, { x, y }) => cdp.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 })
  const times = { ladder: [], bare: [] }
  for (let i = 0; i < clicks + 10; i++) {
    for (const target of ['ladder', 'bare']) {
      const point = await page.evaluate((t) => window.pressPoint(t), target)
      await cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: point.x, y: point.y })
      await page.waitForTimeout(30)
      await Promise.all([mouse('mousePressed', point), mouse('mouseReleased', point)])
      await page.waitForTimeout(30)
      const taken = await page.evaluate(() => window.takePressTimes())
      if (taken.length !== 1) throw new Error(`${target}: ${taken.length} commands for one click`)
      if (i >= 10) times[target].push(taken[0]) // the first ten warm up
    }
  }

  // The order stream.
  await cdp.send('Performance.enable')
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  const measure = async (target) => {
    await page.evaluate((t) => window.runOrderStream({ target: t, seconds: 1 }), target) // warm-up
    const before = await busy()
    const result = await page.evaluate((o) => window.runOrderStream(o), { target, seconds })
    const spent = ((await busy()) - before) * 1000
    return { ...result, busyMs: spent, perBatchMs: spent / result.batches, perUpdateMs: spent / result.sent }
  }
  const results = {}
  for (const target of ['stream', 'rebuild', 'ladder', 'stream', 'rebuild', 'ladder']) {
    const r = await measure(target)
    results[target] = results[target] && results[target].perBatchMs < r.perBatchMs ? results[target] : r
  }

  console.log(`ladder order entry, load average ${loadavg().map(round).join(' ')}`)
  const ladder = median(times.ladder)
  const bare = median(times.bare)
  for (const [name, list] of [['ladder bid cell', times.ladder], ['bare command button', times.bare]]) {
    console.log(`  ${name}: pointerdown to command, ${list.length} clicks: median ${list === times.ladder ? ladder.toFixed(2) : bare.toFixed(2)} ms, p95 ${quantile(list, 0.95).toFixed(2)} ms, max ${Math.max(...list).toFixed(2)} ms`)
  }
  console.log(`  ratio: ${(ladder / bare).toFixed(2)}x the bare call (goal at most 1.2x, within one frame of 16.7 ms)`)
  const names = {
    stream: 'the order stream alone (event listener, orders worker, store)',
    rebuild: 'the ladder, its grid also rebuilding every shown row each batch',
    ladder: 'the ladder redrawing only the badges that changed',
  }
  console.log(`  ${200} working orders, 1,000 order updates/s, ${seconds} s a run (best of two):`)
  for (const [name, r] of Object.entries(results)) {
    console.log(
      `    ${names[name]}: ${r.sent} updates in ${r.batches} batches, main thread ${round(r.busyMs / r.seconds / 10)} % busy, ${r.perBatchMs.toFixed(3)} ms per batch (${r.perUpdateMs.toFixed(3)} ms per update), longest task ${r.longestTaskMs ? `${round(r.longestTaskMs)} ms` : 'none over 50 ms'}`,
    )
  }
  // A busier page gets larger batches from the worker, so the cost per update is shown too.
  const own = (name, per) => Math.max(results[name][per] - results.stream[per], 0.001)
  for (const [per, unit] of [['perBatchMs', 'batch'], ['perUpdateMs', 'update']]) {
    console.log(`  above the stream alone, per ${unit}: ladder ${own('ladder', per).toFixed(3)} ms, full rebuild ${own('rebuild', per).toFixed(3)} ms: the full rebuild costs ${round((own('rebuild', per) / own('ladder', per)) * 10) / 10}x the ladder's refresh (goal at least 5x per batch)`)
  }
} finally {
  await close()
}
