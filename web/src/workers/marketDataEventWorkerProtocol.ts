// What the page and the market-data worker say to each other, and how hard the page drains.
import type { StreamSet } from './coalescer'
import type { DeliveryCaps } from './batchDrain'

export interface LatencyMarks {
  zelk_received_ms?: number | null
  sent_to_nats_ms?: number | null
  backend_received_ms?: number | null
  compute_started_ms?: number | null
  compute_finished_ms?: number | null
  backend_emitted_ms?: number | null
  frontend_received_ms?: number | null
  frontend_rendered_ms?: number | null
}

/** A price tick as the page receives it; only the members the workers rely on are named. */
export interface MarketDataPrice {
  contract_id: string
  latency?: LatencyMarks | null
  [member: string]: unknown
}

/** A depth record as the page receives it. */
export interface MarketDataDomPrice {
  contract_id: string
  latency?: LatencyMarks | null
  [member: string]: unknown
}

export type MdBatch = Record<string, MarketDataPrice>
export type DomBatch = Record<string, MarketDataDomPrice>

export const MD_EVENT = 'md-event'
export const DOM_EVENT = 'dom-event'
export const MD_BATCH = 'md-batch'
export const DOM_BATCH = 'dom-batch'

export const MARKET_DATA_MAX_BATCH_SIZE = 1200

const byContractId = (payload: { contract_id?: unknown } | null | undefined) => payload?.contract_id

export const marketDataStreams: StreamSet = {
  keyed: [
    { event: MD_EVENT, batch: MD_BATCH, keyOf: byContractId, delivery: 'record' },
    { event: DOM_EVENT, batch: DOM_BATCH, keyOf: byContractId, delivery: 'record' },
  ],
  ordered: [],
  maxBatchSize: MARKET_DATA_MAX_BATCH_SIZE,
}

export const marketDataDeliveryCaps: DeliveryCaps = {
  normal: 300,
  high: { backlog: 2000, perFrame: 700 },
  critical: { backlog: 5000, perFrame: 1100 },
}
