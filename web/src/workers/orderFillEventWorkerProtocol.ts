// What the page and the orders-and-fills worker say to each other, and how hard the page drains.
import type { StreamSet } from './coalescer'
import type { DeliveryCaps } from './batchDrain'
import type { OrderWithSeq, TradeFillWithSeq } from '@/shared/events.generated'
import { orderKey } from '@/utils/orderIdentity'

export type { OrderWithSeq, TradeFillWithSeq }

export interface OrderEvent {
  kind: 'trade-order-update'
  order: OrderWithSeq
}

export interface FillEvent {
  kind: 'trade-fill-update'
  fill: TradeFillWithSeq
}

export interface FillNormalizationEvent {
  kind: 'trade-fill-normalization-update'
  fill: TradeFillWithSeq
}

export const ORDER_EVENT = 'order-event'
export const FILL_EVENT = 'fill-event'
export const FILL_NORMALIZATION_EVENT = 'fill-normalization-event'
export const ORDER_BATCH = 'order-batch'
export const FILL_BATCH = 'fill-batch'
export const FILL_NORMALIZATION_BATCH = 'fill-normalization-batch'

export const ORDER_FILL_MAX_BATCH_SIZE = 800

const whole = (type: string) => (event: unknown) => ({ type, payload: event })

export const orderFillStreams: StreamSet = {
  keyed: [
    {
      event: ORDER_EVENT,
      batch: ORDER_BATCH,
      // Keyed as the orders store keys, so that no order the store would keep is dropped here.
      keyOf: (payload: Partial<OrderEvent> | null | undefined) => orderKey(payload?.order?.order),
      seqOf: (payload: Partial<OrderEvent> | null | undefined) => payload?.order?.seq,
      delivery: 'list',
    },
  ],
  // Fills are never coalesced: each one is a trade that happened.
  ordered: [
    { event: FILL_EVENT, batch: FILL_BATCH },
    { event: FILL_NORMALIZATION_EVENT, batch: FILL_NORMALIZATION_BATCH },
  ],
  maxBatchSize: ORDER_FILL_MAX_BATCH_SIZE,
  routes: [
    { topic: 'trade:orders', forward: { 'trade-order-update': whole(ORDER_EVENT) } },
    {
      topic: 'trade:trades:fills',
      forward: {
        'trade-fill-update': whole(FILL_EVENT),
        'trade-fill-normalization-update': whole(FILL_NORMALIZATION_EVENT),
      },
    },
  ],
}

export const orderFillDeliveryCaps: DeliveryCaps = {
  normal: 300,
  high: { backlog: 1500, perFrame: 600 },
  critical: { backlog: 4000, perFrame: 900 },
}
