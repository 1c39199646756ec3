#!/usr/bin/env node
// What handing a page task's price events to a stream worker costs the page's main thread, in
// Debian's Chromium: the list of event messages as a structured clone (what the stream client
// posts) against the same list written as one JSON text (the way the worker's batches come
// back). Events are price records as the desktop program sends them; each way posts 100 lists
// of COUNT events a round, and a way's figure is its best round of 15, the ways taking turns,
// per event. Prints the load average with the figures.
//   node bench/web/worker-post.mjs [--count 200]
import { createRequire } from 'node:module'
import { loadavg } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { numberArg, round } from './benchPage.mjs'

const count = numberArg('count', 200)
const web = resolve(dirname(fileURLToPath(import.meta.url)), '../../web')
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core')
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] })
try {
  const page = await browser.newPage()
  const perEvent = await page.evaluate(async (count) => {
    // The worker reads each post as the stream worker does, so the page's posts do not pile up.
    const source = 'onmessage = (e) => { if (typeof e.data === "string") JSON.parse(e.data) }'
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })))
    const event = (i) => ({
      type: 'md-event',
      payload: {
        contract_id: `BLK\\b${String(i % 100).padStart(5, '0')}\\2027${String(1 + (i % 12)).padStart(2, '0')}`,
        last_price: 1000 + (i % 400) / 2, change: 2.5, volume: 1200 + i, last_vol: 3, bid_price: 1000, offer_price: 1000.5,
        bid_volume: 12, offer_volume: 9, open: 998, close: null, high: 1004.5, low: 996, limit_up: 1100, limit_down: 900,
        prev_settlement: 997.5, settlement: null, open_interest: 5400, trading_day: '20261216', timestamp: '20261216 10:21:33.250',
        instrument_status_value: 2, instrument_status: true,
        latency: { zelk_received_ms: 1765880493250, sent_to_nats_ms: 1765880493250, backend_received_ms: 1765880493251, backend_emitted_ms: 1765880493251, frontend_received_ms: 1765880493252 },
      },
    })
    const ways = {
      'structured clone of the list': (list) => worker.postMessage(list),
      'the list as one JSON text': (list) => worker.postMessage(JSON.stringify(list)),
    }
    const best = {}
    for (let round = 0; round < 15; round++) {
      for (const [name, post] of Object.entries(ways)) {
        const lists = Array.from({ length: 100 }, (_, l) => Array.from({ length: count }, (_, i) => event(l * count + i)))
        await new Promise((settle) => setTimeout(settle, 50))
        const started = performance.now()
        for (const list of lists) post(list)
        best[name] = Math.min(best[name] ?? Infinity, ((performance.now() - started) * 1000) / (100 * count))
      }
    }
    return best
  }, count)
  console.log(`posting ${count} price events a page task to a worker, main-thread microseconds an event, load average ${loadavg().map(round).join(' ')}`)
  for (const [name, us] of Object.entries(perEvent)) console.log(`  ${name.padEnd(30)} ${us.toFixed(2)}`)
  const [clone, text] = Object.values(perEvent)
  console.log(`  ratio, clone against text: ${(clone / text).toFixed(2)}x`)
} finally {
  await browser.close()
}
