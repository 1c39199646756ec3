// The market-data worker client: price and depth batches, newest tick per contract.
import { StreamWorkerClient, type AppEventSource, type StreamWorkerClientOptions, type Unlisten } from './streamWorkerClient'
import {
  DOM_BATCH,
  MD_BATCH,
  marketDataDeliveryCaps,
  marketDataStreams,
  type DomBatch,
  type MdBatch,
} from './marketDataEventWorkerProtocol'

export class MarketDataEventWorkerClient extends StreamWorkerClient {
  constructor(options: StreamWorkerClientOptions) {
    super(marketDataStreams, marketDataDeliveryCaps, options)
  }

  subscribeMdBatch(handler: (batch: MdBatch) => void): Promise<Unlisten> {
    return this.startThenSubscribe(MD_BATCH, handler)
  }

  subscribeDomBatch(handler: (batch: DomBatch) => void): Promise<Unlisten> {
    return this.startThenSubscribe(DOM_BATCH, handler)
  }
}

/** A client over a real background worker, fed from `source`. */
export const createMarketDataEventWorkerClient = (source: AppEventSource) =>
  new MarketDataEventWorkerClient({
    source,
    createWorker: () => new Worker(new URL('./marketDataEvents.worker.ts', import.meta.url), { type: 'module' }),
  })
