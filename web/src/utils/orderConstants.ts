// The order-entry screens' choices and the canonical wire values they stand for.

export type CanonicalOrderSide = 'buy' | 'sell'
export type CanonicalOrderType = 'market' | 'limit' | 'stop' | 'stop_limit' | 'trailing_stop' | 'twap'
export type CanonicalTimeInForce = 'day' | 'gtc' | 'gtd'
export type CanonicalHedgeFlag = 'speculate' | 'hedge' | 'arbitrage'
export type CanonicalOpenClose = 'open' | 'close' | 'close_today' | 'auto' | 'open_close' | 'close_open'

export type UiOrderSide = 'BUY' | 'SELL'
export type UiOrderType = 'MKT' | 'LMT' | 'STP' | 'STP_LMT' | 'TRAIL' | 'TWAP'
export type UiTimeInForce = 'DAY' | 'GTC' | 'GTD'

export interface Option<V> {
  label: string
  value: V
}

export const UI_TO_CANONICAL_ORDER_SIDE: Readonly<Record<UiOrderSide, CanonicalOrderSide>> = { BUY: 'buy', SELL: 'sell' }

export const UI_TO_CANONICAL_ORDER_TYPE: Readonly<Record<UiOrderType, CanonicalOrderType>> = {
  MKT: 'market',
  LMT: 'limit',
  STP: 'stop',
  STP_LMT: 'stop_limit',
  TRAIL: 'trailing_stop',
  TWAP: 'twap',
}

export const UI_TO_CANONICAL_TIME_IN_FORCE: Readonly<Record<UiTimeInForce, CanonicalTimeInForce>> = {
  DAY: 'day',
  GTC: 'gtc',
  GTD: 'gtd',
}

/** TWAP orders come from their own screen, not from this list. */
export const ORDER_TYPE_OPTIONS: readonly Option<UiOrderType>[] = [
  { label: 'Market', value: 'MKT' },
  { label: 'Limit', value: 'LMT' },
  { label: 'Stop', value: 'STP' },
  { label: 'Stop Limit', value: 'STP_LMT' },
  { label: 'Trailing', value: 'TRAIL' },
]

export const TIF_OPTIONS: readonly Option<UiTimeInForce>[] = [
  { label: 'Day', value: 'DAY' },
  { label: 'GTC', value: 'GTC' },
  { label: 'GTD', value: 'GTD' },
]

export const HEDGE_FLAG_OPTIONS: readonly Option<CanonicalHedgeFlag>[] = [
  { label: 'S', value: 'speculate' },
  { label: 'H', value: 'hedge' },
  { label: 'A', value: 'arbitrage' },
]

export const OPEN_CLOSE_OPTIONS: readonly Option<CanonicalOpenClose>[] = [
  { label: 'Open', value: 'open' },
  { label: 'Close', value: 'close' },
  { label: 'Close Today', value: 'close_today' },
  { label: 'Auto', value: 'auto' },
  { label: 'Open Close', value: 'open_close' },
  { label: 'Close Open', value: 'close_open' },
]

const HEDGE_FLAGS = new Set<unknown>(HEDGE_FLAG_OPTIONS.map((o) => o.value))
const OPEN_CLOSE_VALUES = new Set<unknown>(OPEN_CLOSE_OPTIONS.map((o) => o.value))
/** Spellings written by older releases. */
const LEGACY_OPEN_CLOSE: Readonly<Record<string, CanonicalOpenClose>> = {
  closetoday: 'close_today',
  openclose: 'open_close',
  closeopen: 'close_open',
}

export function resolveCanonicalHedgeFlag(value: unknown): CanonicalHedgeFlag {
  return HEDGE_FLAGS.has(value) ? (value as CanonicalHedgeFlag) : 'speculate'
}

export function resolveCanonicalOpenClose(value: unknown): CanonicalOpenClose {
  if (OPEN_CLOSE_VALUES.has(value)) return value as CanonicalOpenClose
  if (typeof value === 'string' && Object.hasOwn(LEGACY_OPEN_CLOSE, value)) return LEGACY_OPEN_CLOSE[value]
  return 'auto'
}
