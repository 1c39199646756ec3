// The one symbol whose prices the payoff panel holds: the selected instrument while the panel
// shows. Exactly the symbol subscribed is released before another is taken; a failed release
// is ignored, a failed subscription written to the console.
import type { MarketDataSourceIdDto } from '@/api/types'
import { createSerialRunner, isSourceReady } from '@/components/dom/depthPriceSubscriptions'
import { MarketDataPriceService } from '@/services/marketDataServices'

export interface PricePort {
  subscribeSymbols(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  unsubscribeSymbols(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
}

export function createPayoffPriceSubscription(
  wanted: () => { source: MarketDataSourceIdDto | null; symbol: string | null },
  port: PricePort = MarketDataPriceService,
) {
  let subscribed: { symbol: string; source: MarketDataSourceIdDto } | null = null

  async function step(): Promise<void> {
    const { source, symbol } = wanted()
    if (!isSourceReady(source) || symbol === (subscribed?.symbol ?? null)) return
    if (subscribed) await port.unsubscribeSymbols(subscribed.source, [subscribed.symbol]).catch(() => undefined)
    subscribed = null
    if (!symbol) return
    try {
      await port.subscribeSymbols(source, [symbol])
      subscribed = { symbol, source }
    } catch (failure) {
      console.error('[OptionsPayoffPanel] Failed to subscribe:', failure)
    }
  }

  const runner = createSerialRunner(step, 'OptionsPayoffPanel')
  return { sync: () => runner.request(), subscribed: () => subscribed?.symbol ?? null }
}
