// The ticket's state and the rules that keep it consistent: the draft, the selected contract
// or strategy, account and router, tick and precision, TWAP availability and what Buy, Sell
// and the Join buttons may do. The panel component renders it and sends from it.
import { computed, reactive, ref, shallowRef, watch } from 'vue'
import type { StrategyContract } from '@/shared/events.generated'
import { useBrokerConnectionStore } from '@/stores/brokerConnections'
import { useMarketDataStore } from '@/stores/marketData'
import { useModeStore } from '@/stores/mode'
import { useProductStore } from '@/stores/products'
import { KEY_SEPARATOR } from '@/stores/productCatalogue'
import { useTradingAccountStore } from '@/stores/tradingAccounts'
import { useLinkDown } from '@/stores/wsConnection'
import { buildStrategyContractSourceKey, STRATEGY_EXCHANGE } from '@/services/strategyContractSource'
import { resolveCanonicalHedgeFlag, resolveCanonicalOpenClose } from '@/utils/orderConstants'
import { initialOrderDraft, readinessBlock, sendBlock, type BaseOrderDraft, type TicketFacts } from './orderDraft'
import { marketStatus, midOf, pricePrecision, priceStep, resolveOrderTickSize, snapPrice, spreadOf } from './orderEntryPricing'
import { perLeg } from './orderRequests'
import { auditRouter, autoAccount, orderRouteConnection, resolveRouter, routerOptions, routerRttMs, rttTag, type AccountsByConnection } from './orderRouting'
import { checkTwapSchedule, withTwapDefaults } from './twapOrder'

const isStrategyKey = (key: string | null) => !!key && key.toUpperCase().startsWith(STRATEGY_EXCHANGE + KEY_SEPARATOR)
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
type PriceMember = 'price' | 'stopPrice'

export function useOrderTicket() {
  const mode = useModeStore()
  const products = useProductStore()
  const accounts = useTradingAccountStore()
  const connections = useBrokerConnectionStore()
  const market = useMarketDataStore()
  const linkDown = useLinkDown()

  const draft = reactive<BaseOrderDraft>(initialOrderDraft())
  /** A contract key or a strategy key STRATEGY\NAME\DATE. */
  const instrumentId = ref<string | null>(null)
  const strategies = shallowRef<readonly StrategyContract[]>([])
  const showJoinActions = ref(false)

  const strategy = computed(() =>
    isStrategyKey(instrumentId.value) ? (strategies.value.find((s) => buildStrategyContractSourceKey(s) === instrumentId.value) ?? null) : null,
  )
  const legs = computed(() => strategy.value?.leg_contracts ?? [])
  const strategySelected = computed(() => isStrategyKey(instrumentId.value))
  const marketKey = computed(() => (strategySelected.value ? (instrumentId.value ?? '') : draft.symbol))
  const price = computed(() => (marketKey.value ? market.getBySymbol(marketKey.value) : undefined))

  const modeKnown = computed(() => mode.manifest !== null)
  const twapAvailable = computed(() => mode.isZelk && !strategySelected.value)
  const twapChosen = computed(() => draft.extras.orderAlgo === 'TWAP')
  const twapProblem = computed(() => (twapChosen.value ? checkTwapSchedule(draft.extras.twap, draft.qty) : null))

  const tick = computed(() => {
    const symbol = draft.symbol
    const product = symbol.split(KEY_SEPARATOR).slice(0, 2).join(KEY_SEPARATOR)
    return resolveOrderTickSize({
      strategy: strategy.value?.tick_size,
      product: strategySelected.value ? null : products.productTickSizeByCode.get(product),
      instrument: strategySelected.value || !symbol ? null : products.resolveTickSize(symbol),
    })
  })
  const decimals = computed(() => pricePrecision(tick.value, marketKey.value ? market.getPriceDecimals(marketKey.value) : null))
  const step = computed(() => priceStep(tick.value, decimals.value))
  const tickMissing = computed(() => !!marketKey.value && tick.value === null)
  const snap = (value: number | null | undefined) => snapPrice(value, tick.value)

  const routers = computed(() => routerOptions(accounts.accountsByConnection as AccountsByConnection, draft.accountId))
  const rtt = computed(() => rttTag(routerRttMs(connections.connections, draft.extras.connectionId)))
  /** Mode `vj`: the connection orders really go through, named when it differs from the chosen one. */
  const orderRoute = computed(() => (mode.manifest && !mode.isZelk ? orderRouteConnection(connections.connections) : null))

  const facts = computed<TicketFacts>(() => ({
    strategyLegs: strategySelected.value ? (strategy.value ? legs.value.length : -1) : null,
    routerOptionCount: strategySelected.value ? 0 : routers.value.length,
    twapChosen: twapChosen.value,
    twapAvailable: twapAvailable.value,
    modeKnown: modeKnown.value,
    linkDown: linkDown.value,
  }))
  /** Why Buy and Sell are disabled, or null when they may be pressed. */
  const blocked = computed(() => sendBlock(draft, facts.value))
  const sendable = computed(() => blocked.value === null)
  const bestBid = computed(() => (finite(price.value?.bid_price) ? price.value.bid_price : null))
  const bestAsk = computed(() => (finite(price.value?.offer_price) ? price.value.offer_price : null))
  const joinable = computed(() => readinessBlock(draft, facts.value) === null)

  const status = computed(() => marketStatus(price.value, products.enumMappings?.instrument_status))
  const spread = computed(() => spreadOf(price.value?.bid_price, price.value?.offer_price))
  const mid = computed(() => midOf(price.value?.bid_price, price.value?.offer_price))
  const auditRouterId = computed(() => auditRouter(draft.extras.connectionId, routers.value))

  /** The last price moved onto the tick as it was set: what was given and what it became. */
  const snapped = ref<{ member: PriceMember; from: number; to: number } | null>(null)

  function setPrice(value: number | null | undefined, member: PriceMember = 'price'): void {
    const next = snap(value)
    snapped.value = finite(value) && next !== null && next !== value ? { member, from: value, to: next } : null
    draft[member] = next
  }

  /** A new instrument starts without prices; a strategy takes only Limit or Market. */
  function selectInstrument(key: string | null): void {
    instrumentId.value = key || null
    draft.symbol = key && !isStrategyKey(key) ? key : ''
    draft.price = null
    draft.stopPrice = null
    snapped.value = null
  }

  function chooseTwap(on: boolean): void {
    if (!on) return void delete draft.extras.orderAlgo
    draft.extras.orderAlgo = 'TWAP'
    draft.extras.twap = { ...withTwapDefaults(draft.extras.twap) }
    draft.tif = 'DAY'
    draft.price = null
    draft.stopPrice = null
  }

  function clear(initial: BaseOrderDraft): void {
    Object.assign(draft, structuredClone(initial))
    if (draft.price === undefined) draft.price = null
    instrumentId.value = initial.symbol || null
  }

  watch(
    () => accounts.accounts,
    (list) => {
      if (!strategySelected.value) draft.accountId = autoAccount(list, draft.accountId)
    },
    { immediate: true },
  )
  watch(routers, (options) => (draft.extras.connectionId = resolveRouter(options, draft.extras.connectionId)), { immediate: true })
  // TWAP stays as drafted until the mode is known; then it needs mode `zelk` and a contract.
  watch([modeKnown, twapAvailable], ([known, available]) => {
    if (known && !available && twapChosen.value) chooseTwap(false)
  })
  watch(
    () => draft.ordType,
    (type) => {
      if (type === 'MKT') draft.price = draft.stopPrice = null
    },
  )
  watch(
    () => draft.tif,
    (tif) => {
      if (twapChosen.value && tif !== 'DAY') draft.tif = 'DAY'
    },
  )
  // An empty limit price takes the last price whenever type, algorithm, last price or tick change.
  watch(
    [() => draft.ordType, twapChosen, () => price.value?.last_price, tick],
    () => {
      if ((draft.ordType === 'LMT' || draft.ordType === 'STP_LMT') && !twapChosen.value && !finite(draft.price) && finite(price.value?.last_price))
        draft.price = snap(price.value.last_price)
    },
    { immediate: true },
  )
  watch(
    [strategy, () => draft.accountId, () => draft.extras.hedgeFlag, () => draft.extras.openCloseFlag],
    ([selected]) => {
      if (!selected) return
      const count = selected.leg_contracts.length
      const extras = draft.extras
      extras.strategyTraderAccounts = perLeg(extras.strategyTraderAccounts, count, draft.accountId)
      extras.strategyHedgeFlags = perLeg(extras.strategyHedgeFlags, count, resolveCanonicalHedgeFlag(extras.hedgeFlag))
      extras.strategyOpenCloseFlags = perLeg(extras.strategyOpenCloseFlags, count, resolveCanonicalOpenClose(extras.openCloseFlag))
      if (draft.ordType !== 'LMT' && draft.ordType !== 'MKT') draft.ordType = 'LMT'
    },
    { immediate: true },
  )

  return {
    draft,
    instrumentId,
    strategies,
    showJoinActions,
    strategy,
    strategySelected,
    legs,
    marketKey,
    price,
    modeKnown,
    linkDown,
    twapAvailable,
    twapChosen,
    twapProblem,
    tick,
    decimals,
    step,
    tickMissing,
    routers,
    rtt,
    orderRoute,
    blocked,
    sendable,
    joinable,
    bestBid,
    bestAsk,
    status,
    spread,
    mid,
    auditRouterId,
    snap,
    snapped,
    setPrice,
    selectInstrument,
    chooseTwap,
    clear,
  }
}

export type OrderTicket = ReturnType<typeof useOrderTicket>
