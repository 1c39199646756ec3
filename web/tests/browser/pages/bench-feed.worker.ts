// Price ticks for the grid benchmarks, made off the page's main thread: every 4 ms the ticks
// due since the last batch, posted as one JSON text (as the desktop program hands a window
// its events a batch at a time), beside the same ticks as the text of the program's price
// events. Post times are absolute (time origin + now), so the page can compare them with its
// own clock.
import type { FeedBatch, FeedTick, StreamOptions } from './streamBench'

const priceEvent = (tick: FeedTick) => ({
  kind: 'trade-md-price-update',
  mdp: {
    contract_id: tick.contract_id,
    last_price: tick.last,
    change: tick.last - 100,
    bid_price: tick.bid,
    offer_price: tick.ask,
    volume: 1,
    posted_at: tick.posted_at,
    latency: {},
  },
})

self.onmessage = ({ data: { ratePerSecond, seconds, symbols } }: MessageEvent<Required<StreamOptions>>) => {
  const started = performance.now()
  const total = ratePerSecond * seconds
  let sent = 0
  const timer = setInterval(() => {
    const elapsed = performance.now() - started
    const due = Math.min(total, Math.floor((ratePerSecond * elapsed) / 1000))
    const ticks: FeedTick[] = []
    for (; sent < due; sent++) {
      const price = 100 + Math.sin(sent) * 5
      const postedAt = performance.timeOrigin + performance.now()
      ticks.push({ contract_id: `C${(sent * 7919) % symbols}`, bid: price, ask: price + 0.25, last: price + 0.125, posted_at: postedAt })
    }
    if (ticks.length) postMessage({ ticks: JSON.stringify(ticks), priceEvents: JSON.stringify(ticks.map(priceEvent)) } satisfies FeedBatch)
    if (sent >= total) {
      clearInterval(timer)
      postMessage('done')
    }
  }, 4)
}
