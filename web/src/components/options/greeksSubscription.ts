// The contracts whose greeks one panel holds under its market-data source. Changes run one at
// a time (the last wanted list always wins); a failed command leaves the held list as it was.
import type { MarketDataSourceIdDto } from '@/api/types'
import { createSerialRunner, isSourceReady } from '@/components/dom/depthPriceSubscriptions'
import { MarketDataGreeksService } from '@/services/marketDataServices'
import { subscriptionChange } from './optionChainState'

export interface GreeksPort {
  subscribeSymbols(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  unsubscribeSymbols(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
}

export function createGreeksSubscription(
  wanted: () => { source: MarketDataSourceIdDto | null; symbols: string[] },
  port: GreeksPort = MarketDataGreeksService,
) {
  let held: string[] = []
  let heldSource: MarketDataSourceIdDto | null = null

  async function step(): Promise<void> {
    const { source, symbols } = wanted()
    if (!isSourceReady(source)) return
    const change = subscriptionChange(held, symbols)
    if (!change) return
    if (change.unsubscribe.length) await port.unsubscribeSymbols(heldSource ?? source, change.unsubscribe)
    if (change.subscribe.length) {
      try {
        await port.subscribeSymbols(source, change.subscribe)
      } catch (failure) {
        // The old list is released by now: nothing is held any more.
        held = []
        throw failure
      }
    }
    held = change.subscribe
    heldSource = source
  }

  const runner = createSerialRunner(step, 'OptionChain')
  return {
    sync: () => runner.request(),
    held: () => held,
  }
}
