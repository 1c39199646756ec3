// What the orders stream benchmarks share: the feed's ticks turned into order versions (one
// order per contract, its price moving) and fills, so the program's screens and the bare
// grids get the same rows.
import type { OrderWithSeq, TradeFillWithSeq } from '@/shared/events.generated'
import type { FeedTick } from './streamBench'

/** One fill for every this many order updates: 200 fills/s at 5,000 updates/s. */
export const FILL_EVERY = 25

let seq = 0

/** The order version a tick stands for; its post time rides in `timestamp`. */
export function orderOf(tick: FeedTick): OrderWithSeq {
  return {
    seq: ++seq,
    order: {
      contract_id: `ZX\\FUT\\${tick.contract_id}`,
      client_order_id: orderKeyOf(tick.contract_id),
      order_id: `${tick.contract_id}`,
      trader_account: 'ACC1',
      side: 'buy',
      order_type: 'limit',
      qty: 2,
      price1: priceOf(tick),
      status: 'working',
      submit_time: '2026-12-16 09:00:00',
      last_updated_time: '2026-12-16 09:00:01',
      timestamp: String(tick.posted_at),
    },
  }
}

export function fillOf(tick: FeedTick): TradeFillWithSeq {
  return {
    seq: ++seq,
    fill: { contract_id: `ZX\\FUT\\${tick.contract_id}`, fill_id: `F${seq}`, qty: 1, price: tick.last, side: 'buy', trader_account: 'ACC1', timestamp: String(tick.posted_at) },
  }
}

/** How many orders the page starts with (`?orders=N`), one per contract the feed ticks. */
export const ORDERS = Number(new URLSearchParams(location.search).get('orders') ?? 2000)

/** The order key (its client order id) of the order a contract's ticks update. */
export const orderKeyOf = (contractId: string) => `O-${contractId}`

/** The limit price a tick gives its order, as the order's row shows it. */
export const priceOf = (tick: Pick<FeedTick, 'bid'>) => tick.bid.toFixed(2)

/** The starting orders: one working order per contract of the feed. */
export const startingOrders = (symbols: number): OrderWithSeq[] =>
  Array.from({ length: symbols }, (_, i) => orderOf({ contract_id: `C${i}`, bid: 100, ask: 100.25, last: 100.125, posted_at: 0 }))
