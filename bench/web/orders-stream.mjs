#!/usr/bin/env node
// Orders and fills into the blotter, in Debian's Chromium: RATE order updates a second for
// SECONDS seconds over 2,000 working orders, one fill per 25 updates, made by a feed worker
// and posted to the page a batch at a time. Measured twice in the same run: the program's
// "Orders" and "Trades" panels (the page's event listeners, the orders-and-fills worker, its
// client, the stores and the grids) and its floor, two bare AG Grids with the same columns fed
// the same rows with applyTransactionAsync. Reports main-thread time per delivered update,
// the longest task and the post-to-paint lag, with the ratios against the floor and the load
// average.
//   node bench/web/orders-stream.mjs [--rate 5000] [--seconds 10]
import { loadavg } from 'node:os'
import { measureStream, numberArg, reportStream, round } from './benchPage.mjs'

const ratePerSecond = numberArg('rate', 5_000)
const seconds = numberArg('seconds', 10)
const viewport = { width: 1000, height: 900 }

const page = 'tests/browser/pages/bench-orders.html'
const floor = await measureStream(page, viewport, { ratePerSecond, seconds }, '?floor')
const ours = await measureStream(page, viewport, { ratePerSecond, seconds })
/** Main-thread milliseconds per update sent: both sides are fed the same updates. */
const perUpdate = (r) => (r.busySeconds * 1000) / r.sent
console.log(`orders stream: ${ratePerSecond} order updates/s over 2000 orders, 1 fill per 25, load average ${loadavg().map(round).join(' ')}`)
reportStream('floor (bare AG Grids, applyTransactionAsync)', floor)
reportStream("the program's Orders and Trades panels (listeners, worker, stores, grids)", ours)
console.log(`  main-thread time per update: floor ${round(perUpdate(floor) * 1000)} µs, ours ${round(perUpdate(ours) * 1000)} µs, ratio ${round(perUpdate(ours) / perUpdate(floor))}x`)
console.log(`  ratios: median lag ${round(ours.medianLagMs / floor.medianLagMs)}x, p99 lag ${round(ours.p99LagMs / floor.p99LagMs)}x`)
