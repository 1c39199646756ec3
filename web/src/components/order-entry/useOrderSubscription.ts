// The ticket's prices: its one symbol subscribed under the panel's own market-data source,
// reconciled one run at a time whenever the symbol or the panel's visibility changes, and
// everything dropped when the panel goes away.
import { onBeforeUnmount, toValue, watch, type MaybeRefOrGetter } from 'vue'
import type { MarketDataSourceIdDto } from '@/shared/events.generated'
import { buildMarketDataSource, MarketDataPriceService } from '@/services/marketDataServices'

interface PanelScope {
  panelId: string
  dockviewKey: string | null
}

export interface OrderSubscriptionOptions {
  windowLabel: string
  /** Null until the panel's layout key is known. */
  scope: MaybeRefOrGetter<PanelScope | null>
  symbol: MaybeRefOrGetter<string>
  visible: MaybeRefOrGetter<boolean>
}

export function useOrderSubscription(options: OrderSubscriptionOptions) {
  let held: string[] = []
  let source: MarketDataSourceIdDto | null = null
  let running: Promise<void> = Promise.resolve()

  function sourceOf(scope: PanelScope | null): MarketDataSourceIdDto | null {
    if (!scope?.dockviewKey) return null
    return buildMarketDataSource('window', options.windowLabel, scope.dockviewKey, scope.panelId)
  }

  async function reconcile(wanted: string[], visible: boolean): Promise<void> {
    if (!source) return
    const gone = held.filter((s) => !wanted.includes(s))
    const added = wanted.filter((s) => !held.includes(s))
    held = wanted
    await MarketDataPriceService.unsubscribeSymbols(source, gone)
    await MarketDataPriceService.subscribeSymbols(source, added)
    await MarketDataPriceService.setVisibility(source, visible)
  }

  /** Runs after the one before it, whatever became of that one. */
  const queue = (run: () => Promise<void>) => {
    running = running.then(run).catch((failure) => console.warn('[OrderPanel] market-data subscription failed', failure))
    return running
  }

  watch(
    () => [toValue(options.scope), toValue(options.symbol), toValue(options.visible)] as const,
    ([scope, symbol, visible]) => {
      source ??= sourceOf(scope)
      const wanted = symbol ? [symbol] : []
      void queue(() => reconcile(wanted, visible))
    },
    { immediate: true },
  )

  onBeforeUnmount(() => void queue(() => reconcile([], false)))
}
