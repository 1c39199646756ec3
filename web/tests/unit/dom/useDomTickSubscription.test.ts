import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { mount } from '@vue/test-utils'
import type { MarketDataSourceIdDto } from '@/api/types'

// The stores start when their listeners are attached; the test decides when.
const starts = vi.hoisted(() => {
  const pending: (() => void)[] = []
  const start = () => new Promise<void>((resolve) => pending.push(resolve))
  return { pending, start, calls: [] as string[] }
})
const store = () => ({ ensureStarted: starts.start, subscribeBatch: () => () => undefined })
vi.mock('@/stores/marketData', () => ({ useMarketDataStore: store }))
vi.mock('@/stores/marketDataDom', () => ({ useMarketDataDomStore: store }))
vi.mock('@/services/marketDataServices', () => {
  const command = (name: string) => async (_source: unknown, symbols: string[]) => void starts.calls.push(`${name} ${symbols}`)
  return {
    MarketDataDomPriceService: { subscribeSymbols: command('depth'), unsubscribeSymbols: command('-depth') },
    MarketDataPriceService: { subscribeSymbols: command('prices'), unsubscribeSymbols: command('-prices') },
  }
})

const { useDomTickSubscription } = await import('@/components/dom/useDomTickSubscription')
const source: MarketDataSourceIdDto = { kind: 'window', source: 'md', primaryId: 'market-depth-1', subId: 'market-depth' }

describe('the ladder subscription and the stores', () => {
  it('asks for the contract only once both stores listen, so its first whole book is not lost', async () => {
    const Ladder = defineComponent({
      setup() {
        useDomTickSubscription(ref('KMX\\cu\\2701'), ref(true), ref(source), () => undefined, () => undefined)
        return () => h('div')
      },
    })
    mount(Ladder)
    await new Promise((resolve) => setTimeout(resolve))
    expect(starts.calls).toEqual([])
    starts.pending.splice(0).forEach((resolve) => resolve())
    await vi.waitFor(() => expect(starts.calls).toEqual(['depth KMX\\cu\\2701', 'prices KMX\\cu\\2701']))
  })
})
