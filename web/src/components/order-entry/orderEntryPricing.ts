// Prices on the ticket: which tick applies, how many decimals and what step the price input
// takes, snapping to the tick, the spread, and the market line's status.
import { tickDecimals } from '@/stores/productCatalogue'

const MAX_PRICE_DECIMALS = 8

const positive = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null

export interface TickSources {
  /** The selected strategy contract's own tick. */
  strategy?: number | null
  /** The product list's tick of the selected contract's product. */
  product?: number | null
  /** The tick the market data reports. */
  marketData?: number | null
  /** The instrument's own tick. */
  instrument?: number | null
}

/** The first tick above 0 in the order strategy, product, market data, instrument; else null. */
export function resolveOrderTickSize(sources: TickSources): number | null {
  return positive(sources.strategy) ?? positive(sources.product) ?? positive(sources.marketData) ?? positive(sources.instrument)
}

/** Price decimals: from the tick (0 from a tick of 1 or more), else the market data's, at most 8. */
export function pricePrecision(tick: number | null, marketDecimals: number | null | undefined): number | null {
  if (tick !== null) return tick >= 1 ? 0 : tickDecimals(tick)
  if (typeof marketDecimals === 'number' && Number.isInteger(marketDecimals) && marketDecimals >= 0)
    return Math.min(marketDecimals, MAX_PRICE_DECIMALS)
  return null
}

export function priceStep(tick: number | null, decimals: number | null): number {
  if (tick !== null) return tick
  return decimals !== null ? 10 ** -decimals : 1
}

/** The nearest multiple of the tick, written with the tick's decimals; without a tick the value as it came. */
export function snapPrice(value: number | null | undefined, tick: number | null): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null
  if (tick === null) return value
  const decimals = pricePrecision(tick, null) ?? 0
  return Number((Math.round(value / tick) * tick).toFixed(decimals))
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

/** Ask minus bid, rounded to 10 decimals; null when a side is missing. */
export function spreadOf(bid: number | null | undefined, ask: number | null | undefined): number | null {
  return finite(bid) && finite(ask) ? Number((ask - bid).toFixed(10)) : null
}

export function midOf(bid: number | null | undefined, ask: number | null | undefined): number | null {
  return finite(bid) && finite(ask) ? (bid + ask) / 2 : null
}

export type StatusTone = 'success' | 'warning' | 'error'

export interface MarketStatus {
  /** The mapped label, or a catalogue key with its values. */
  text: { label: string } | { key: string; values?: Record<string, unknown> }
  tone: StatusTone
}

const toneOfLabel = (label: string): StatusTone => {
  const lower = label.toLowerCase()
  if (['normal', 'open', 'trading'].some((word) => lower.includes(word))) return 'success'
  if (['closed', 'close', 'ended'].some((word) => lower.includes(word))) return 'error'
  return 'warning'
}

/** The market line's status from a price's status value (through "instrument_status") or flag. */
export function marketStatus(
  price: { instrument_status_value?: number | null; instrument_status?: boolean | null } | null | undefined,
  statusLabels: Record<string, string> | null | undefined,
): MarketStatus {
  const value = price?.instrument_status_value
  if (finite(value)) {
    const label = statusLabels?.[String(value)]?.trim()
    if (label) return { text: { label }, tone: toneOfLabel(label) }
    return { text: { key: 'orderEntryPanel.market.status', values: { value } }, tone: 'warning' }
  }
  if (price?.instrument_status === true) return { text: { key: 'orderEntryPanel.market.open' }, tone: 'success' }
  if (price?.instrument_status === false) return { text: { key: 'orderEntryPanel.market.closed' }, tone: 'error' }
  return { text: { key: 'orderEntryPanel.market.unknown' }, tone: 'warning' }
}
