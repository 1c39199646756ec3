#!/usr/bin/env node
// The "Audit Events" panel and the ticket's send in Debian's Chromium (production build),
// each beside its floor in the same run: opening the panel on 50,000 kept events (command
// answer, parse, rows, first paint) against a bare AG Grid given the same answer parsed
// (goal <= 1.5x); the longest main-thread task while 100 events a second arrive (goal: none
// over 50 ms), beside a bare grid with the same sort taking the same rows; Buy pressed with the confirmation off until the order command is posted,
// against a bare click handler posting the same message (goal <= 1.2x). Prints the ratios
// and the load average.
//   node bench/web/audit.mjs [--runs 7] [--seconds 5]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const runs = numberArg('runs', 7)
const seconds = numberArg('seconds', 5)
const { page, url, close } = await openBenchPage('tests/browser/pages/bench-audit.html', { width: 1280, height: 800 })
try {
  await page.goto(url)
  await page.waitForFunction(() => 'benchAudit' in window)
  await page.evaluate(() => window.benchAudit.open(1)) // warm-up
  const open = await page.evaluate((n) => window.benchAudit.open(n), runs)
  const floorStream = await page.evaluate((s) => window.benchAudit.floorStream(s), seconds)
  const stream = await page.evaluate((s) => window.benchAudit.stream(s), seconds)
  const buy = await page.evaluate((n) => window.benchAudit.buy(n), Math.max(runs, 21))

  console.log(`order audit and ticket: ${open.events} kept events, load average ${loadavg().map(round).join(' ')}`)
  console.log(`  audit panel opened        ${round(open.ours)} ms against ${round(open.floor)} ms bare grid on the same answer: ${round(open.ours / open.floor)}x (goal <= 1.5x)`)
  const tasks = (list) => (list.length ? `longest main-thread task ${round(Math.max(...list))} ms (${list.length} over 50 ms)` : 'no main-thread task over 50 ms')
  console.log(`  100 events/s for ${seconds} s     ${tasks(stream.tasks)}; panel shows "${stream.shown}"`)
  console.log(`    bare grid, same sort, 25 rows per 250 ms: ${tasks(floorStream.tasks)}`)
  console.log(`  Buy to command posted     ${round(buy.ours * 1000)} us against ${round(buy.floor * 1000)} us bare click handler: ${round(buy.ours / buy.floor)}x (goal <= 1.2x)`)
} finally {
  await close()
}
