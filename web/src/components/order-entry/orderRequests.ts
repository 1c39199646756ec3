// The add requests the ticket sends: a `NewOutrightOrder` for a contract, a `NewStrategyOrder`
// for a strategy contract. The chosen router is not part of either: the desktop program
// sends every order to the worker of its current mode.
import type { NewOutrightOrder, NewStrategyOrder, OutrightOrderRequest, StrategyContract, StrategyOrderRequest } from '@/shared/events.generated'
import {
  UI_TO_CANONICAL_ORDER_SIDE,
  UI_TO_CANONICAL_ORDER_TYPE,
  UI_TO_CANONICAL_TIME_IN_FORCE,
  resolveCanonicalHedgeFlag,
  resolveCanonicalOpenClose,
  type CanonicalOrderType,
  type CanonicalTimeInForce,
} from '@/utils/orderConstants'
import type { BaseOrderDraft } from './orderDraft'
import { toTwapOrderParams } from './twapOrder'

/** A request that cannot be built; `key` and `values` name the text for the trader. */
export class OrderBuildError extends Error {
  constructor(
    readonly key: string,
    readonly values: Record<string, unknown> = {},
  ) {
    super(key)
  }
}

const orderTypeOf = (draft: BaseOrderDraft, twap: boolean): CanonicalOrderType =>
  twap ? 'twap' : (UI_TO_CANONICAL_ORDER_TYPE[draft.ordType] ?? 'limit')
const timeInForceOf = (draft: BaseOrderDraft): CanonicalTimeInForce => UI_TO_CANONICAL_TIME_IN_FORCE[draft.tif] ?? 'day'
const sideOf = (draft: BaseOrderDraft) => UI_TO_CANONICAL_ORDER_SIDE[draft.side] ?? 'buy'
const priceOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null)

interface Prices {
  price1: number | null
  price2: number | null
  isFixed: boolean
}

function pricesOf(draft: BaseOrderDraft, twap: boolean): Prices {
  if (twap || draft.ordType === 'MKT') return { price1: null, price2: null, isFixed: false }
  const limit = priceOrNull(draft.price)
  if (draft.ordType === 'STP_LMT') {
    const stop = priceOrNull(draft.stopPrice)
    return { price1: stop, price2: limit, isFixed: stop !== null || limit !== null }
  }
  return { price1: limit, price2: null, isFixed: limit !== null }
}

/** EXCHANGE\CONTRACT\DATE split at backslashes; a key without them is all contract name. */
function symbolParts(symbol: string): [string, string, string] {
  const parts = symbol.split('\\')
  if (parts.length === 1) return ['', symbol, '']
  return [parts[0] ?? '', parts[1] ?? '', parts.slice(2).join('\\')]
}

export interface BuildContext {
  clientOrderId: string
  twapChosen: boolean
}

export function buildOutrightAddRequest(draft: BaseOrderDraft, context: BuildContext): OutrightOrderRequest {
  const [exchange_name, contract_name, contract_date] = symbolParts(draft.symbol)
  const twap = context.twapChosen
  const prices = pricesOf(draft, twap)
  const payload: NewOutrightOrder = {
    trader_account: draft.accountId,
    exchange_name,
    contract_name,
    contract_date,
    order_type: orderTypeOf(draft, twap),
    time_in_force: timeInForceOf(draft),
    order_side: sideOf(draft),
    lots: draft.qty ?? 0,
    price1: prices.price1 ?? 0,
    open_close: resolveCanonicalOpenClose(draft.extras.openCloseFlag),
    hedge_flag: resolveCanonicalHedgeFlag(draft.extras.hedgeFlag),
    client_order_id: context.clientOrderId,
    is_fixed_price: prices.isFixed,
  }
  if (prices.price2 !== null) payload.price2 = prices.price2
  if (twap) {
    payload.twap = toTwapOrderParams(draft.extras.twap)
    payload.order_reference = context.clientOrderId
  }
  return { action: { action_type: 'add', payload } }
}

const MAX_VOL_SEPARATORS = /[\s,;|/]+/

/** The per-leg maximum volumes written in a strategy contract's text. */
export function parseStrategyMaxVol(text: string | null | undefined, legCount: number): number[] {
  const values = String(text ?? '')
    .split(MAX_VOL_SEPARATORS)
    .filter((part) => part !== '')
    .map(Number)
    .filter((value) => Number.isFinite(value) && value >= 0)
    .map(Math.trunc)
  if (values.length === 0) throw new OrderBuildError('orderEntryPanel.validation.maxVolRequired')
  if (values.length === 1) return Array<number>(legCount).fill(values[0])
  if (values.length !== legCount) throw new OrderBuildError('orderEntryPanel.validation.maxVolCount', { count: legCount })
  return values
}

/** One entry per leg: the per-leg list when it has exactly that many entries, else `fallback` repeated. */
export function perLeg<T>(list: readonly T[] | null | undefined, legCount: number, fallback: T): T[] {
  return list && list.length === legCount ? [...list] : Array<T>(legCount).fill(fallback)
}

export interface StrategyBuildContext {
  clientOrderId: string
  now: number
}

export function buildStrategyAddRequest(draft: BaseOrderDraft, contract: StrategyContract, context: StrategyBuildContext): StrategyOrderRequest {
  const legs = contract.leg_contracts ?? []
  const legCount = legs.length
  const extras = draft.extras
  const accounts = extras.strategyTraderAccounts
  const prices = pricesOf(draft, false)
  const payload: NewStrategyOrder = {
    contract_name: contract.contract_name,
    contract_date: contract.contract_date,
    order_type: orderTypeOf(draft, false),
    time_in_force: timeInForceOf(draft),
    order_side: sideOf(draft),
    lots: draft.qty ?? 0,
    client_order_id: context.clientOrderId,
    trader_accounts:
      accounts && accounts.length === legCount && accounts.every((a) => a?.trim()) ? [...accounts] : Array<string>(legCount).fill(draft.accountId),
    scheduled_time_utc: new Date(context.now).toISOString(),
    open_close: perLeg(extras.strategyOpenCloseFlags, legCount, extras.openCloseFlag).map(resolveCanonicalOpenClose),
    hedge_flag: perLeg(extras.strategyHedgeFlags, legCount, extras.hedgeFlag).map(resolveCanonicalHedgeFlag),
    is_fixed_price: prices.isFixed,
    lots_multiplier: legs.map((leg) => leg.lots_multiplier),
    min_active_vol: Math.trunc(contract.min_active_vol),
    max_vol: parseStrategyMaxVol(contract.max_vol, legCount),
    is_paused_on_order: false,
  }
  if (prices.price1 !== null) payload.price1 = prices.price1
  if (prices.price2 !== null) payload.price2 = prices.price2
  return { action: { action_type: 'add', payload } }
}
