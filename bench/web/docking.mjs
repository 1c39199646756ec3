#!/usr/bin/env node
// The docking screen in Debian's Chromium (production build): restores a layout of 30
// panels in 6 groups (and, as its floor, the same tabs and panels as static elements), then drags a panel between two groups DRAGS times while a 2,000-row
// grid in the layout takes RATE price updates a second. Reports the restore time to the
// visible panels painted (the tabs behind build their screens when first shown), the longest
// main-thread task while dragging, and how the layout saves were coalesced against the
// throttle period.
//   node bench/web/docking.mjs [--drags 100] [--rate 10000] [--restores 5]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const drags = numberArg('drags', 100)
const ratePerSecond = numberArg('rate', 10_000)
const restores = numberArg('restores', 5)
const THROTTLE_MS = 250 // the page's layout-save throttle period

const { page, url, close } = await openBenchPage('tests/browser/pages/bench-docking.html', { width: 1400, height: 900 })
try {
  // Once with the program's own screens (the blotter's, the watchlist, the audit trail and
  // empty ones for screens not built yet), once with one of them a 2,000-row ticking grid.
  const measureRestores = async (query) => {
    const times = []
    for (let i = 0; i < restores; i++) {
      await page.goto(url + query)
      await page.waitForFunction(() => 'benchDocking' in window)
      times.push(await page.evaluate(() => window.benchDocking.restore()))
    }
    return times.sort((a, b) => a - b)
  }
  const load1 = loadavg()[0]
  const floorRestores = await measureRestores('?static')
  const emptyRestores = await measureRestores('?nogrid')
  const restoreTimes = await measureRestores('')

  await page.evaluate((rate) => window.benchDocking.startDragPhase(rate), ratePerSecond)
  const tab = '.dv-tab:has([data-panel-id="p1-1"])'
  const groups = ['.dv-groupview:has([data-panel-id="p2-0"])', '.dv-groupview:has([data-panel-id="p1-0"])']
  const started = Date.now()
  for (let i = 0; i < drags; i++) {
    const target = page.locator(groups[i % 2]).first()
    const box = await target.boundingBox()
    await page.dragAndDrop(tab, groups[i % 2], { targetPosition: { x: box.width / 2, y: box.height / 2 } })
  }
  const dragSeconds = (Date.now() - started) / 1000
  const result = await page.evaluate(() => window.benchDocking.endDragPhase())
  const allowed = Math.ceil((dragSeconds * 1000) / THROTTLE_MS) + 1

  console.log(`docking: load average ${loadavg().map(round).join(' ')} (1-min ${round(load1)} during the restores)`)
  const figures = (times) => `median ${round(times[Math.floor(restores / 2)])} ms, max ${round(times.at(-1))} ms over ${restores} loads`
  console.log(`  floor: the same 30 tabs / 6 panels as static elements   ${figures(floorRestores)}`)
  console.log(`  restore 30 panels / 6 groups to the visible panels painted   ${figures(emptyRestores)}   (goal <= 150 ms; ${round(emptyRestores[Math.floor(restores / 2)] / floorRestores[Math.floor(restores / 2)])}x the floor)`)
  console.log(`    the same with one panel a 2,000-row grid    ${figures(restoreTimes)}`)
  console.log(`  ${drags} drags in ${round(dragSeconds)} s with ${ratePerSecond} grid updates/s over 2000 rows`)
  console.log(`  longest main-thread task ${result.longTasks ? `${round(result.longestTaskMs)} ms (${result.longTasks} tasks over 50 ms)` : 'none over 50 ms'}   (goal: none over 50 ms)`)
  console.log(`  layout saves ${result.saves} (at most ${allowed} at one per ${THROTTLE_MS} ms), shortest gap ${result.shortestSaveGapMs === null ? '-' : `${round(result.shortestSaveGapMs)} ms`}   (goal: one per period, so gaps of ${THROTTLE_MS} ms give or take timer jitter)`)
} finally {
  await close()
}
