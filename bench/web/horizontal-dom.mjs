#!/usr/bin/env node
// Depth stream into the horizontal depth grid, in Debian's Chromium: RATE depth records a
// second for SECONDS seconds over 50 contracts at 10 levels a side, made by a feed worker and
// posted to the page a batch at a time. Measured in the same run: the real panel (the shell's
// event delivery, the market-data worker, the depth store and the panel's batch handling) and
// its floor, a bare AG Grid fed the same batches with applyTransactionAsync. Reports frames
// per second, the longest main-thread task, where the main thread spent its time and the
// post-to-paint lag, with the ratios against the floor and the load average.
//   node bench/web/horizontal-dom.mjs [--rate 5000] [--seconds 10]
import { loadavg } from 'node:os'
import { measureStream, numberArg, reportStream, round } from './benchPage.mjs'

const ratePerSecond = numberArg('rate', 5_000)
const seconds = numberArg('seconds', 10)

const viewport = { width: 1920, height: 1000 }
const floor = await measureStream('tests/browser/pages/bench-hdom-floor.html', viewport, { ratePerSecond, seconds })
const panel = await measureStream('tests/browser/pages/bench-hdom.html', viewport, { ratePerSecond, seconds })
console.log(`horizontal depth stream: ${ratePerSecond} depth records/s over 50 contracts x 10 levels, load average ${loadavg().map(round).join(' ')}`)
reportStream('floor (bare AG Grid, applyTransactionAsync)', floor)
reportStream('the horizontal depth panel (shell events, market-data worker, depth store, panel)', panel)
console.log(`  ratios: frames per second ${round(panel.fps / floor.fps)}x the floor, median lag ${round(panel.medianLagMs / floor.medianLagMs)}x, p99 lag ${round(panel.p99LagMs / floor.p99LagMs)}x`)
