#!/usr/bin/env node
// Orders and fills into the blotter, in Debian's Chromium: RATE order updates a second for
// SECONDS seconds over ORDERS working orders, one fill per 25 updates, made by a feed worker
// and posted to the page a batch at a time. Measured twice in the same run: the program's
// "Orders" and "Trades" panels (the page's event listeners, the orders-and-fills worker, its
// client, the stores and the grids) and its floor, two bare AG Grids with the same columns fed
// the same rows with applyTransactionAsync. Reports main-thread time per delivered update,
// the longest task, the post-to-paint lag, the page's script heap before the run and after it
// (each after a full collection), and whether every order's row shows its last update, with
// the ratios against the floor and the load average.
//   node bench/web/orders-stream.mjs [--rate 5000] [--seconds 10] [--orders 2000]
//   node bench/web/orders-stream.mjs --flood    a flood: 54,000 updates/s over 1,000 orders for
//     5 s; fails unless the heap after it is within 1.2x its start, the longest task within
//     1.5x the floor's, and every order's row shows its last update
import { loadavg } from 'node:os'
import { measureStream, numberArg, reportStream, round } from './benchPage.mjs'

const flood = process.argv.includes('--flood')
const ratePerSecond = numberArg('rate', flood ? 54_000 : 5_000)
const seconds = numberArg('seconds', flood ? 5 : 10)
const orders = numberArg('orders', flood ? 1_000 : 2_000)
const viewport = { width: 1000, height: 900 }

const page = 'tests/browser/pages/bench-orders.html'
const run = { ratePerSecond, seconds, symbols: orders }
const floor = await measureStream(page, viewport, run, `?floor&orders=${orders}`)
const ours = await measureStream(page, viewport, run, `?orders=${orders}`)
/** Main-thread milliseconds per update sent: both sides are fed the same updates. */
const perUpdate = (r) => (r.busySeconds * 1000) / r.sent
const longestTask = (r) => r.longest?.byClock.ms ?? 0
const heapGrowth = (r) => r.heapEndMB / r.heapStartMB
console.log(`orders stream: ${ratePerSecond} order updates/s over ${orders} orders, 1 fill per 25, load average ${loadavg().map(round).join(' ')}`)
for (const [name, r] of [['floor (bare AG Grids, applyTransactionAsync)', floor], ["the program's Orders and Trades panels (listeners, worker, stores, grids)", ours]]) {
  reportStream(name, r)
  console.log(`    script heap              ${round(r.heapStartMB)} MB before, ${round(r.heapEndMB)} MB after (${round(heapGrowth(r))}x)`)
}
console.log(`  main-thread time per update: floor ${round(perUpdate(floor) * 1000)} µs, ours ${round(perUpdate(ours) * 1000)} µs, ratio ${round(perUpdate(ours) / perUpdate(floor))}x`)
console.log(`  ratios: median lag ${round(ours.medianLagMs / floor.medianLagMs)}x, p99 lag ${round(ours.p99LagMs / floor.p99LagMs)}x, longest task ${round(longestTask(ours) / longestTask(floor))}x`)

if (flood) {
  const bounds = [
    [`heap after the flood within 1.2x its start (${round(heapGrowth(ours))}x)`, heapGrowth(ours) <= 1.2],
    [`longest task within 1.5x the floor's (${round(longestTask(ours))} ms against ${round(longestTask(floor))} ms)`, longestTask(ours) <= 1.5 * longestTask(floor)],
    ['every order shows its last update', ours.staleContracts === 0],
  ]
  for (const [bound, held] of bounds) console.log(`  ${held ? 'held' : 'FAILED'}: ${bound}`)
  if (bounds.some(([, held]) => !held)) process.exitCode = 1
}
