// The page's depth store: the newest depth record of every contract, for the depth screens.
import { defineStore } from 'pinia'
import { listenTradeMdDomBatch } from '@/events/streamBatches'
import type { MarketDataDomPrice } from '@/shared/events.generated'
import { createContractRecords, type BatchSubscriber } from './contractRecords'
import { createStreamStart } from './streamStart'

export const useMarketDataDomStore = defineStore('marketDataDom', () => {
  const books = createContractRecords<MarketDataDomPrice>('MarketDataDomStore')
  const start = createStreamStart(async ({ keep }) => keep(await listenTradeMdDomBatch(books.apply)))

  return {
    books: books.records,
    ensureStarted: start.ensureStarted,
    getBySymbol: (id: string): MarketDataDomPrice | null => books.get(id) ?? null,
    subscribeBatch: (subscriber: BatchSubscriber<MarketDataDomPrice>) => books.subscribe(subscriber),
    reset: books.reset,
    stop() {
      start.stop()
      books.forgetSubscribers()
    },
  }
})
