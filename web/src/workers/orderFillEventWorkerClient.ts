// The orders-and-fills worker client: newest state per order, fills in arrival order.
import { StreamWorkerClient, type AppEventSource, type StreamWorkerClientOptions, type Unlisten } from './streamWorkerClient'
import {
  FILL_BATCH,
  FILL_EVENT,
  FILL_NORMALIZATION_BATCH,
  FILL_NORMALIZATION_EVENT,
  ORDER_BATCH,
  ORDER_EVENT,
  orderFillDeliveryCaps,
  orderFillStreams,
  type FillEvent,
  type FillNormalizationEvent,
  type OrderEvent,
} from './orderFillEventWorkerProtocol'

const whole = (type: string) => (event: unknown) => ({ type, payload: event })

export class OrderFillEventWorkerClient extends StreamWorkerClient {
  constructor(options: StreamWorkerClientOptions) {
    super(
      orderFillStreams,
      orderFillDeliveryCaps,
      [
        { topic: 'trade:orders', forward: { 'trade-order-update': whole(ORDER_EVENT) } },
        {
          topic: 'trade:trades:fills',
          forward: {
            'trade-fill-update': whole(FILL_EVENT),
            'trade-fill-normalization-update': whole(FILL_NORMALIZATION_EVENT),
          },
        },
      ],
      options,
    )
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

/** A client over a real background worker, fed from `listen`. */
export const createOrderFillEventWorkerClient = (listen: AppEventSource) =>
  new OrderFillEventWorkerClient({
    listen,
    createWorker: () => new Worker(new URL('./orderFillEvents.worker.ts', import.meta.url), { type: 'module' }),
  })
