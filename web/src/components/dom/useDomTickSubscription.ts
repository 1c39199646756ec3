// The ladder's contract held at the desktop program while the panel is effectively visible
// (its tab active and its workspace shown), with the depth and price records of that contract
// handed to the ladder as they arrive.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue'
import type { MarketDataSourceIdDto } from '@/api/types'
import type { MarketDataDomPrice, MarketDataPrice } from '@/shared/events.generated'
import { useMarketDataStore } from '@/stores/marketData'
import { useMarketDataDomStore } from '@/stores/marketDataDom'
import { SingleContractSubscription, desktopDepthPricePort, isSourceReady } from './depthPriceSubscriptions'

/** Each record of the batch whose contract is exactly the given one. */
function forContract<R extends { contract_id?: unknown }>(contract: () => string | null, handle: (record: R) => void) {
  return (batch: Record<string, R>) => {
    const id = contract()
    if (!id) return
    for (const key in batch) if (batch[key]?.contract_id === id) handle(batch[key])
  }
}

export function useDomTickSubscription(
  contractId: Ref<string | null>,
  visible: Ref<boolean>,
  source: Ref<MarketDataSourceIdDto>,
  onDepth: (record: MarketDataDomPrice) => void,
  onPrice: (record: MarketDataPrice) => void,
) {
  const prices = useMarketDataStore()
  const depth = useMarketDataDomStore()
  let mounted = false
  // The first record of a contract (its whole book) comes right after the subscription: the
  // stores listen before it is asked for, or that book is lost until the next change.
  let listening = false
  const subscription = new SingleContractSubscription(desktopDepthPricePort, () => {
    const contract = contractId.value
    return listening && mounted && visible.value && contract && isSourceReady(source.value) ? { contractId: contract, source: source.value } : null
  })
  const sync = () => void subscription.sync()
  const stops: (() => void)[] = []

  onMounted(() => {
    mounted = true
    stops.push(depth.subscribeBatch(forContract(() => contractId.value, onDepth)))
    stops.push(prices.subscribeBatch(forContract(() => contractId.value, onPrice)))
    void Promise.all([
      prices.ensureStarted().catch((failure) => console.warn('[DomLadder] price store did not start', failure)),
      depth.ensureStarted().catch((failure) => console.warn('[DomLadder] depth store did not start', failure)),
    ]).then(() => {
      listening = true
      sync()
    })
  })
  watch([contractId, visible, source], sync)
  onBeforeUnmount(() => {
    mounted = false
    stops.splice(0).forEach((stop) => stop())
    sync()
  })
  return { subscription }
}
