// The four high-rate streams reach their consumers only as batches from the two stream
// workers; these listeners are thin entries to the shared worker clients.
import { marketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import { orderFillEventWorkerClient } from '@/workers/orderFillEventWorkerClient'
import { useAppEventSource } from '@/workers/streamWorkerClient'
import type { DomBatch, MdBatch } from '@/workers/marketDataEventWorkerProtocol'
import type { FillEvent, FillNormalizationEvent, OrderEvent } from '@/workers/orderFillEventWorkerProtocol'
import { listenAppEvent } from './appEvents'

// Events reach the workers through the bridge's listener, so they carry their arrival stamp.
useAppEventSource((topic, handler) => listenAppEvent(topic as Parameters<typeof listenAppEvent>[0], handler))

export const listenTradeMdBatch = (handler: (batch: MdBatch) => void) => marketDataEventWorkerClient.subscribeMdBatch(handler)
export const listenTradeMdDomBatch = (handler: (batch: DomBatch) => void) =>
  marketDataEventWorkerClient.subscribeDomBatch(handler)
export const listenTradeOrdersBatch = (handler: (orders: OrderEvent[]) => void) =>
  orderFillEventWorkerClient.subscribeOrdersBatch(handler)
export const listenTradeFillsBatch = (handler: (fills: FillEvent[]) => void) =>
  orderFillEventWorkerClient.subscribeFillsBatch(handler)
export const listenTradeFillNormalizationsBatch = (handler: (fills: FillNormalizationEvent[]) => void) =>
  orderFillEventWorkerClient.subscribeFillNormalizationsBatch(handler)
