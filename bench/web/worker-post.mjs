#!/usr/bin/env node
// What a stream worker's traffic costs the page's main thread, in Debian's Chromium, with
// price records as the desktop program sends them, both ways as the stream client sends them
// (structured clones) against the same messages as JSON text. To the worker: a page task's
// events, COUNT a post, 100 posts a round. Back: 40 batches of 500 records, posted while the
// page is busy and then taken in one go, as the page takes a backlog. Each figure is the best
// of 15 rounds, the ways taking turns, in microseconds an event or record; the load average
// is printed with them.
//   node bench/web/worker-post.mjs [--count 200]
import { createRequire } from 'node:module'
import { loadavg } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { numberArg, round } from './benchPage.mjs'

const count = numberArg('count', 200)
/** A price record as the desktop program sends one, the `i`-th of a run's contracts. */
function priceRecord(i) {
  return {
    contract_id: `BLK\\b${String(i % 100).padStart(5, '0')}\\2027${String(1 + (i % 12)).padStart(2, '0')}`,
    last_price: 1000 + (i % 400) / 2, change: 2.5, volume: 1200 + i, last_vol: 3, bid_price: 1000, offer_price: 1000.5,
    bid_volume: 12, offer_volume: 9, open: 998, close: null, high: 1004.5, low: 996, limit_up: 1100, limit_down: 900,
    prev_settlement: 997.5, settlement: null, open_interest: 5400, trading_day: '20261216', timestamp: '20261216 10:21:33.250',
    instrument_status_value: 2, instrument_status: true,
    latency: { zelk_received_ms: 1765880493250, sent_to_nats_ms: 1765880493250, backend_received_ms: 1765880493251, backend_emitted_ms: 1765880493251, frontend_received_ms: 1765880493252 },
  }
}
const RECORD = priceRecord.toString()

function report(title, figures) {
  console.log(`  ${title}:`)
  for (const [name, us] of Object.entries(figures)) console.log(`    ${name.padEnd(30)} ${us.toFixed(2)}`)
  const [clone, text] = Object.values(figures)
  console.log(`    ratio, clone against text: ${(clone / text).toFixed(2)}x`)
}

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../../web')
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core')
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] })
try {
  const page = await browser.newPage()
  await page.addScriptTag({ content: RECORD })
  const perEvent = await page.evaluate(async (count) => {
    // The worker reads what it gets, text parsed, so the page's posts do not pile up.
    const source = 'onmessage = (e) => { if (typeof e.data === "string") JSON.parse(e.data) }'
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })))
    const event = (i) => ({ type: 'md-event', payload: priceRecord(i) })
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
  const perRecord = await page.evaluate(async (record) => {
    // The worker makes each round's batches and posts them as the way asks.
    const source = `${record}
      onmessage = ({ data: way }) => {
        const batch = { type: 'md-batch', payload: Object.fromEntries(Array.from({ length: 500 }, (_, i) => ['C' + i, priceRecord(i)])) }
        for (let k = 0; k < 40; k++) postMessage(way === 'text' ? JSON.stringify(batch) : batch)
        postMessage('end')
      }`
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })))
    const best = {}
    for (let round = 0; round < 15; round++) {
      for (const way of ['clone', 'text']) {
        let from = 0
        const spent = await new Promise((done) => {
          worker.onmessage = ({ data }) => {
            if (data === 'end') return done(performance.now() - from)
            const batch = typeof data === 'string' ? JSON.parse(data) : data
            if (!batch.payload.C0) throw new Error('an empty batch')
          }
          worker.postMessage(way)
          const busyUntil = performance.now() + 1000 // the batches wait while the page is busy
          while (performance.now() < busyUntil);
          from = performance.now()
        })
        best[way] = Math.min(best[way] ?? Infinity, (spent * 1000) / (40 * 500))
      }
    }
    return { 'structured clone of the batch': best.clone, 'the batch as JSON text': best.text }
  }, RECORD)
  console.log(`a stream worker's price traffic, main-thread microseconds an event or record, load average ${loadavg().map(round).join(' ')}`)
  report(`to the worker, ${count} events a post`, perEvent)
  report('back, batches of 500 records', perRecord)
} finally {
  await browser.close()
}
