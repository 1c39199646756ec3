// The page's price store: the newest price record of every contract the page has seen and the
// price decimals known for each, fed by the stream worker's batches and the desktop program's
// price-metadata events. It subscribes nothing itself: every screen holds its own symbols
// under its own source.
import { defineStore } from 'pinia'
import { shallowReactive } from 'vue'
import { listenTradeMdBatch } from '@/events/streamBatches'
import { listenTradeMdPriceMetadata } from '@/events/listeners'
import { MarketDataPriceService } from '@/services/marketDataServices'
import type { MarketDataPrice } from '@/shared/events.generated'
import { contractKey, createContractRecords, type BatchSubscriber } from './contractRecords'
import { createStreamStart } from './streamStart'

const isDecimals = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0

export const useMarketDataStore = defineStore('marketData', () => {
  const prices = createContractRecords<MarketDataPrice>('MarketDataStore')
  const priceDecimals = shallowReactive(new Map<string, number>())

  /** Decimals only grow during the page's life: the larger of the known and the new value. */
  function mergePriceDecimals(id: unknown, value: unknown): void {
    const key = contractKey(id)
    if (key === '' || !isDecimals(value)) return
    const known = priceDecimals.get(key)
    if (known === undefined || value > known) priceDecimals.set(key, value)
  }

  async function seedPriceDecimals(): Promise<void> {
    try {
      const snapshot = await MarketDataPriceService.priceDecimalsSnapshot()
      for (const [id, value] of Object.entries(snapshot ?? {})) mergePriceDecimals(id, value)
    } catch (failure) {
      console.warn('[MarketDataStore] failed to seed price decimals snapshot', failure)
    }
  }

  const start = createStreamStart(async ({ keep, current }) => {
    keep(
      await listenTradeMdPriceMetadata((event) => {
        const metadata = event.metadata as { contract_id?: unknown; price_decimals?: unknown } | undefined
        mergePriceDecimals(metadata?.contract_id, metadata?.price_decimals)
      }),
    )
    keep(await listenTradeMdBatch(prices.apply))
    if (current()) await seedPriceDecimals()
  })

  function getPriceDecimals(id: string): number | undefined {
    const key = contractKey(id)
    return key === '' ? undefined : priceDecimals.get(key)
  }

  return {
    prices: prices.records,
    priceDecimals,
    ensureStarted: start.ensureStarted,
    getBySymbol: prices.get,
    getPriceDecimals,
    subscribeBatch: (subscriber: BatchSubscriber<MarketDataPrice>) => prices.subscribe(subscriber),
    stop() {
      start.stop()
      prices.forgetSubscribers()
    },
    reset() {
      prices.reset()
      priceDecimals.clear()
    },
  }
})
