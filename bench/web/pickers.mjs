#!/usr/bin/env node
// The product store and the instrument picker in Debian's Chromium (production build), over
// 2,000 products with 40,000 loaded contracts, each measure beside its floor in the same run:
// applying a snapshot (tick maps and the three trees) against JSON.parse of the snapshot plus
// one grouping pass; a one-character local filter against a bare Array.filter over the same
// labels; and typing 'cu2607' at 10 keys a second into the open picker with search answers,
// reporting the longest main-thread task. Prints the ratios and the load average.
//   node bench/web/pickers.mjs [--runs 21]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const runs = numberArg('runs', 21)
const { page, url, close } = await openBenchPage('tests/browser/pages/bench-pickers.html', { width: 800, height: 700 })
try {
  await page.goto(url)
  await page.waitForFunction(() => 'benchPickers' in window)
  await page.evaluate(() => window.benchPickers.ready())
  await page.evaluate(() => window.benchPickers.apply(3)) // warm-up
  const apply = await page.evaluate((n) => window.benchPickers.apply(n), runs)
  const filter = await page.evaluate((n) => window.benchPickers.filter(n), Math.max(runs, 36))

  const before = (await page.evaluate(() => window.benchPickers.longTasks())).length
  await page.keyboard.press('Tab')
  await page.keyboard.press('ArrowDown')
  await page.locator('.instrument-tree-select__menu').waitFor()
  await page.keyboard.type('cu2607', { delay: 100 })
  // The last key's search starts 180 ms later; its answer lands within the next frames.
  await page.waitForFunction(() => !document.querySelector('#picker .n-base-loading__icon'), null, { timeout: 10_000 })
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
  const typingTasks = (await page.evaluate(() => window.benchPickers.longTasks())).slice(before)

  console.log(`instrument pickers: 2000 products, ${apply.leaves} loaded contracts, load average ${loadavg().map(round).join(' ')}`)
  console.log(`  snapshot applied           ${round(apply.ours)} ms against ${round(apply.floor)} ms parse + grouping: ${round(apply.ours / apply.floor)}x (goal <= 3x)`)
  console.log(`  one-character filter       ${round(filter.ours)} ms (worst ${round(filter.worst)} ms) against ${round(filter.floor)} ms Array.filter over ${filter.labels} labels: ${round(filter.ours / filter.floor)}x (goal <= 5x, inside 16 ms)`)
  console.log(`  typing 'cu2607' at 10/s    ${typingTasks.length ? `longest main-thread task ${round(Math.max(...typingTasks))} ms (${typingTasks.length} over 50 ms)` : 'no main-thread task over 50 ms'}`)
} finally {
  await close()
}
