#!/usr/bin/env node
// A settings change travelling between two windows in Debian's Chromium (production build):
// two pages of one browser profile, each with the real settings store and a bridge whose
// `update_app_settings` reply the harness holds. Window A changes the density, the harness
// releases A's reply, and window B reports the first animation frame at which the store, the
// root, the rendered panel and its computed padding all show the new density. Reports that
// frame's distance from the reply and from the change, in ms and in B's frames.
//   node bench/web/settings-windows.mjs [--changes 50]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const changes = numberArg('changes', 50)
const DENSITIES = ['compact', 'spacious']

const { browser, page: windowA, url, close } = await openBenchPage('tests/browser/pages/bench-settings.html', { width: 800, height: 600 })
try {
  const windowB = await browser.newPage()
  windowB.on('pageerror', (error) => console.error('page error:', error.message))
  for (const page of [windowA, windowB]) {
    await page.goto(url)
    await page.waitForFunction(() => 'benchSettings' in window)
  }

  const rounds = []
  const load1 = loadavg()[0]
  for (let i = 0; i < changes; i++) {
    const density = DENSITIES[i % 2]
    await windowB.evaluate((d) => window.benchSettings.watchFor(d), density)
    const changedAt = await windowA.evaluate((d) => window.benchSettings.change(d), density)
    const repliedAt = await windowA.evaluate(() => window.benchSettings.reply())
    const { frames, storedAt, shownAt } = await windowB.evaluate(() => window.benchSettings.seen())
    // Frames of B after the moment up to the one that paints the change; 0 when B already
    // painted it before that moment.
    const framesAfter = (moment) => frames.filter((at) => at > moment && at <= shownAt).length
    rounds.push({
      fromReplyMs: shownAt - repliedAt,
      fromReplyFrames: framesAfter(repliedAt),
      fromChangeMs: shownAt - changedAt,
      fromChangeFrames: framesAfter(changedAt),
      deliveryMs: storedAt - changedAt,
    })
  }
  const frameGaps = await windowB.evaluate(async () => {
    const times = []
    await new Promise((done) => {
      const tick = (t) => (times.push(t), times.length > 60 ? done() : requestAnimationFrame(tick))
      requestAnimationFrame(tick)
    })
    return times.slice(1).map((t, i) => t - times[i])
  })

  const quantile = (values, q) => values[Math.min(values.length - 1, Math.floor(q * values.length))]
  const figures = (pick, unit) => {
    const values = rounds.map(pick).sort((a, b) => a - b)
    return `median ${round(quantile(values, 0.5))}, p95 ${round(quantile(values, 0.95))}, max ${round(values.at(-1))} ${unit}`
  }
  const beforeReply = rounds.filter((r) => r.fromReplyMs <= 0).length
  console.log(`settings across windows: load average ${loadavg().map(round).join(' ')} (1-min ${round(load1)} at the start)`)
  console.log(`  ${changes} density changes in window A; B's frame period median ${round(quantile(frameGaps.sort((a, b) => a - b), 0.5))} ms`)
  console.log(`  A's reply -> shown in B   ${figures((r) => r.fromReplyMs, 'ms')};  ${figures((r) => r.fromReplyFrames, 'frames')}   (goal: at most 1 frame)`)
  console.log(`  change in A -> shown in B ${figures((r) => r.fromChangeMs, 'ms')};  ${figures((r) => r.fromChangeFrames, 'frames')}`)
  console.log(`  change in A -> in B's store ${figures((r) => r.deliveryMs, 'ms')} (the broadcast; the rest is waiting for B's next frame)`)
  console.log(`  shown in B before A's reply arrived: ${beforeReply} of ${changes} (the change is posted to the other windows at once, not after the reply)`)
} finally {
  await close()
}
