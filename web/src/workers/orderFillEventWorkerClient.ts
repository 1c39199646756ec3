// The orders-and-fills worker client: newest state per order, fills in arrival order.
import { StreamWorkerClient, type AppEventSource, type StreamWorkerClientOptions, type Unlisten } from './streamWorkerClient'
import {
  FILL_BATCH,
  FILL_NORMALIZATION_BATCH,
  ORDER_BATCH,
  orderFillDeliveryCaps,
  orderFillStreams,
  type FillEvent,
  type FillNormalizationEvent,
  type OrderEvent,
} from './orderFillEventWorkerProtocol'

export class OrderFillEventWorkerClient extends StreamWorkerClient {
  constructor(options: StreamWorkerClientOptions) {
    super(orderFillStreams, orderFillDeliveryCaps, options)
  }

  subscribeOrdersBatch(handler: (orders: OrderEvent[]) => void): Promise<Unlisten> {
    return this.subscribeThenStart(ORDER_BATCH, handler)
  }

  subscribeFillsBatch(handler: (fills: FillEvent[]) => void): Promise<Unlisten> {
    return this.subscribeThenStart(FILL_BATCH, handler)
  }

  subscribeFillNormalizationsBatch(handler: (fills: FillNormalizationEvent[]) => void): Promise<Unlisten> {
    return this.subscribeThenStart(FILL_NORMALIZATION_BATCH, handler)
  }
}

/** A client over a real background worker, fed from `source`. */
export const createOrderFillEventWorkerClient = (source: AppEventSource) =>
  new OrderFillEventWorkerClient({
    source,
    createWorker: () => new Worker(new URL('./orderFillEvents.worker.ts', import.meta.url), { type: 'module' }),
  })
