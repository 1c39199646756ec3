// What the page and the market-data worker say to each other, and how hard the page drains.
import type { StreamSet } from './coalescer'
import type { DeliveryCaps } from './batchDrain'

import type { MarketDataDomPrice, MarketDataPrice } from '@/shared/events.generated'

export type { MarketDataDomPrice, MarketDataPrice }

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
  routes: [
    // The busiest stream: its runs of events reach the worker as the program's text.
    { topic: 'trade:md:price', asText: true, forward: { 'trade-md-price-update': (e) => ({ type: MD_EVENT, payload: e.mdp }) } },
    { topic: 'trade:md:dom', forward: { 'trade-md-dom-price-update': (e) => ({ type: DOM_EVENT, payload: e.dom }) } },
  ],
}

export const marketDataDeliveryCaps: DeliveryCaps = {
  normal: 300,
  high: { backlog: 2000, perFrame: 700 },
  critical: { backlog: 5000, perFrame: 1100 },
}
