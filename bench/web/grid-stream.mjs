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
import { measureStream, numberArg, reportStream, round } from './benchPage.mjs'

const ratePerSecond = numberArg('rate', 50_000)
const seconds = numberArg('seconds', 10)

const viewport = { width: 1000, height: 900 }
const floor = await measureStream('tests/browser/pages/bench-grid-floor.html', viewport, { ratePerSecond, seconds })
const ours = await measureStream('tests/browser/pages/bench-grid.html', viewport, { ratePerSecond, seconds })
const watchlist = await measureStream('tests/browser/pages/bench-watchlist.html', viewport, { ratePerSecond, seconds })
console.log(`grid stream: ${ratePerSecond} updates/s over 2000 contracts, load average ${loadavg().map(round).join(' ')}`)
reportStream('floor (bare AG Grid, applyTransactionAsync)', floor)
reportStream('the program\'s grid (event listeners, market-data worker, grid component)', ours)
reportStream('the watchlist panel (shell events, market-data worker, price store, panel)', watchlist)
const ratios = (name, r) =>
  console.log(`  ratios, ${name}: frames per second ${round(r.fps / floor.fps)}x the floor, median lag ${round(r.medianLagMs / floor.medianLagMs)}x, p99 lag ${round(r.p99LagMs / floor.p99LagMs)}x`)
ratios('grid', ours)
ratios('watchlist', watchlist)
