// The market-data worker client: price and depth batches, newest tick per contract.
import { StreamWorkerClient, type AppEventSource, type StreamWorkerClientOptions, type Unlisten } from './streamWorkerClient'
import {
  DOM_BATCH,
  DOM_EVENT,
  MD_BATCH,
  MD_EVENT,
  marketDataDeliveryCaps,
  marketDataStreams,
  type DomBatch,
  type MdBatch,
} from './marketDataEventWorkerProtocol'

export class MarketDataEventWorkerClient extends StreamWorkerClient {
  constructor(options: StreamWorkerClientOptions) {
    super(
      marketDataStreams,
      marketDataDeliveryCaps,
      [
        { topic: 'trade:md:price', forward: { 'trade-md-price-update': (e) => ({ type: MD_EVENT, payload: e.mdp }) } },
        { topic: 'trade:md:dom', forward: { 'trade-md-dom-price-update': (e) => ({ type: DOM_EVENT, payload: e.dom }) } },
      ],
      options,
    )
  }

  subscribeMdBatch(handler: (batch: MdBatch) => void): Promise<Unlisten> {
    return this.startThenSubscribe(MD_BATCH, handler)
  }

  subscribeDomBatch(handler: (batch: DomBatch) => void): Promise<Unlisten> {
    return this.startThenSubscribe(DOM_BATCH, handler)
  }
}

/** A client over a real background worker, fed from `listen`. */
export const createMarketDataEventWorkerClient = (listen: AppEventSource) =>
  new MarketDataEventWorkerClient({
    listen,
    createWorker: () => new Worker(new URL('./marketDataEvents.worker.ts', import.meta.url), { type: 'module' }),
  })
