// A watchlist row and everything worked out from one: how a price record merges into it, how
// its prices, time and status read, which symbols a set of rows holds and which subscription
// commands a change of rows needs.
import type { EnumMappings, MarketDataPrice } from '@/shared/events.generated'

export interface WatchlistPriceValues {
  lastPrice: number | null
  change: number | null
  volume: number | null
  lastVol: number | null
  bidPrice: number | null
  bidVolume: number | null
  offerPrice: number | null
  offerVolume: number | null
  open: number | null
  high: number | null
  low: number | null
  limitUp: number | null
  limitDown: number | null
  close: number | null
  prevSettlement: number | null
  settlement: number | null
  openInterest: number | null
  tradingDay: string | null
  timestamp: string | null
  instrumentStatusValue: number | null
  instrumentStatus: boolean | null
}

export interface WatchlistRowWithId extends WatchlistPriceValues {
  id: string
  /** The contract id as chosen, trimmed; '' for a blank row. */
  symbol: string
  tickDecimals: number | null
}

/** The saved form of a row: prices are never saved. */
export interface SavedWatchlistRow {
  id: string
  symbol: string
}

const EMPTY_VALUES: WatchlistPriceValues = {
  lastPrice: null,
  change: null,
  volume: null,
  lastVol: null,
  bidPrice: null,
  bidVolume: null,
  offerPrice: null,
  offerVolume: null,
  open: null,
  high: null,
  low: null,
  limitUp: null,
  limitDown: null,
  close: null,
  prevSettlement: null,
  settlement: null,
  openInterest: null,
  tradingDay: null,
  timestamp: null,
  instrumentStatusValue: null,
  instrumentStatus: null,
}

const newRowId = (): string => (typeof crypto !== 'undefined' && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`)

export function createWatchlistRow(symbol: string, id: string = newRowId()): WatchlistRowWithId {
  return { id, symbol: symbol.trim(), tickDecimals: null, ...EMPTY_VALUES }
}

export function restoreWatchlistRow(saved: unknown): WatchlistRowWithId | null {
  const row = saved as Partial<SavedWatchlistRow> | null
  if (!row || typeof row.id !== 'string' || row.id === '') return null
  return createWatchlistRow(typeof row.symbol === 'string' ? row.symbol : '', row.id)
}

export const saveWatchlistRow = (row: WatchlistRowWithId): SavedWatchlistRow => ({ id: row.id, symbol: row.symbol })

/**
 * How each row member follows its record member: "clear" takes the record's value and a
 * missing or null one empties the row's; "keep" takes only a present value; "member" takes
 * whatever the record holds once it has the member at all (null empties, missing keeps).
 */
type MergeRule = 'clear' | 'keep' | 'member'
const MERGE: readonly (readonly [keyof WatchlistPriceValues, keyof MarketDataPrice, MergeRule])[] = [
  ['lastPrice', 'last_price', 'clear'],
  ['change', 'change', 'clear'],
  ['lastVol', 'last_vol', 'keep'],
  ['bidPrice', 'bid_price', 'keep'],
  ['bidVolume', 'bid_volume', 'keep'],
  ['offerPrice', 'offer_price', 'keep'],
  ['offerVolume', 'offer_volume', 'keep'],
  ['open', 'open', 'keep'],
  ['high', 'high', 'keep'],
  ['low', 'low', 'keep'],
  ['close', 'close', 'keep'],
  ['settlement', 'settlement', 'keep'],
  ['timestamp', 'timestamp', 'keep'],
  ['limitUp', 'limit_up', 'member'],
  ['limitDown', 'limit_down', 'member'],
  ['prevSettlement', 'prev_settlement', 'keep'],
  ['openInterest', 'open_interest', 'keep'],
  ['tradingDay', 'trading_day', 'keep'],
  ['instrumentStatusValue', 'instrument_status_value', 'keep'],
  ['instrumentStatus', 'instrument_status', 'keep'],
]

const present = <T>(value: T): value is NonNullable<T> => value !== undefined && value !== null

/** Merges the record into the row itself. */
export function applyPriceRecord(row: WatchlistRowWithId, record: Partial<MarketDataPrice>): void {
  const target = row as unknown as Record<string, unknown>
  const source = record as Record<string, unknown>
  for (const [field, member, rule] of MERGE) {
    const value = source[member]
    if (rule === 'clear') target[field] = present(value) ? value : null
    else if (rule === 'member' ? member in source : present(value)) target[field] = value ?? null
  }
  const volume = present(record.volume) ? record.volume : record.last_vol
  if (present(volume)) row.volume = volume
}

/** The row with the record merged in, as a new object. */
export function mergePriceRecord(row: WatchlistRowWithId, record: Partial<MarketDataPrice>): WatchlistRowWithId {
  const next = { ...row }
  applyPriceRecord(next, record)
  return next
}

/** A price with the row's decimals, the number's own text without them, '' for no number. */
export function formatWatchlistPrice(value: unknown, decimals: number | null | undefined): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return ''
  return decimals === null || decimals === undefined ? String(value) : value.toFixed(decimals)
}

export const formatWatchlistNumber = (value: unknown): string =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : ''

const pad = (n: number, width = 2) => String(n).padStart(width, '0')
const ZONELESS = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/

/** The record's UTC time as local "YYYY-MM-DD HH:mm:ss"; '' without a readable time. */
export function formatWatchlistTimestamp(text: unknown): string {
  if (typeof text !== 'string' || text.trim() === '') return ''
  const trimmed = text.trim()
  const time = new Date(ZONELESS.test(trimmed) ? `${trimmed.replace(' ', 'T')}Z` : trimmed)
  if (Number.isNaN(time.getTime())) return ''
  return `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ${pad(time.getHours())}:${pad(time.getMinutes())}:${pad(time.getSeconds())}`
}

/** A catalogue text, or a label of the enumeration mapping shown as it is. */
export type StatusText = { key: string; values?: Record<string, unknown> } | { label: string }

export function watchlistStatusText(row: Pick<WatchlistRowWithId, 'instrumentStatusValue' | 'instrumentStatus'>, mappings: EnumMappings | null | undefined): StatusText {
  const value = row.instrumentStatusValue
  if (present(value)) {
    const label = mappings?.instrument_status?.[String(value)]?.trim()
    return label ? { label } : { key: 'marketStatus.raw', values: { value } }
  }
  if (row.instrumentStatus === true) return { key: 'marketStatus.open' }
  if (row.instrumentStatus === false) return { key: 'marketStatus.closed' }
  return { key: 'marketStatus.unknown' }
}

/** Zero or more (no value counts as zero) is drawn as a gain. */
export const isGain = (change: number | null | undefined): boolean => !(typeof change === 'number' && change < 0)

/** The trimmed, non-empty symbols of the rows, each once. */
export function rowSymbols(rows: Iterable<Pick<WatchlistRowWithId, 'symbol'>>): Set<string> {
  const symbols = new Set<string>()
  for (const row of rows) {
    const symbol = row.symbol.trim()
    if (symbol !== '') symbols.add(symbol)
  }
  return symbols
}

/** What a change of rows asks of the desktop: symbols newly present, then symbols gone. */
export function symbolChanges(before: ReadonlySet<string>, after: ReadonlySet<string>): { subscribe: string[]; unsubscribe: string[] } {
  return {
    subscribe: [...after].filter((s) => !before.has(s)),
    unsubscribe: [...before].filter((s) => !after.has(s)),
  }
}
