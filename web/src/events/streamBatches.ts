// The four high-rate streams reach their consumers only as batches from the two stream
// workers; these listeners are thin entries to the page's two shared worker clients.
import { createMarketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import { createOrderFillEventWorkerClient } from '@/workers/orderFillEventWorkerClient'
import type { AppEventSource } from '@/workers/streamWorkerClient'
import type { DomBatch, MdBatch } from '@/workers/marketDataEventWorkerProtocol'
import type { FillEvent, FillNormalizationEvent, OrderEvent } from '@/workers/orderFillEventWorkerProtocol'
import { listenAppEvent, listenAppEventText, type AppEventTopic } from './appEvents'

// Events reach the workers through the bridge's listener, so they carry their arrival stamp;
// texts carry the time they arrived, which the worker stamps on their events.
const stampedEvents: AppEventSource = {
  events: (topic, handler) => listenAppEvent(topic as AppEventTopic, handler),
  texts: (topic, handler) => listenAppEventText(topic as AppEventTopic, handler),
}

const marketData = createMarketDataEventWorkerClient(stampedEvents)
const orderFills = createOrderFillEventWorkerClient(stampedEvents)

export const listenTradeMdBatch = (handler: (batch: MdBatch) => void) => marketData.subscribeMdBatch(handler)
export const listenTradeMdDomBatch = (handler: (batch: DomBatch) => void) => marketData.subscribeDomBatch(handler)
export const listenTradeOrdersBatch = (handler: (orders: OrderEvent[]) => void) => orderFills.subscribeOrdersBatch(handler)
export const listenTradeFillsBatch = (handler: (fills: FillEvent[]) => void) => orderFills.subscribeFillsBatch(handler)
export const listenTradeFillNormalizationsBatch = (handler: (fills: FillNormalizationEvent[]) => void) =>
  orderFills.subscribeFillNormalizationsBatch(handler)
