// What the horizontal depth benchmarks share: fifty contracts and the ten-level depth record
// each feed tick stands for, so the panel and the bare grid are fed alike.
import type { MarketDataDomPrice } from '@/shared/events.generated'
import type { FeedTick } from './streamBench'

export const DEPTH_CONTRACTS = 50
export const DEPTH_LEVELS = 10
export const depthContractIds = (): string[] => Array.from({ length: DEPTH_CONTRACTS }, (_, i) => `C${i}`)

export type BenchDepthRecord = MarketDataDomPrice & { posted_at: number }

/** Ten levels a side around the tick's bid and ask, with volumes that move with the price. */
export function depthRecord(tick: FeedTick): BenchDepthRecord {
  const step = 0.25
  const volume = (level: number) => 1 + ((Math.round(tick.last * 1000) + level * 7) % 90)
  const levels = (from: number, direction: number) =>
    Array.from({ length: DEPTH_LEVELS }, (_, level) => ({ p: from + direction * level * step, v: volume(level) }))
  return {
    contract_id: tick.contract_id,
    bid_dom: levels(tick.bid, -1),
    offer_dom: levels(tick.ask, 1),
    last_incremental_price_id: 0,
    incremental_price_id: 1,
    posted_at: tick.posted_at,
  }
}
