// The option chain's model, apart from the screen: the terms and chips of a product's
// contracts, one row per strike with calls and puts side by side, the contracts whose greeks
// the panel holds, and how price ticks and greeks events land in the rows.
import type { Contract, MarketDataGreeks, MarketDataPrice, Product } from '@/shared/events.generated'
import { KEY_SEPARATOR } from '@/stores/productCatalogue'

export type SideFilter = 'both' | 'calls' | 'puts'
export type ChainSide = 'call' | 'put'
export const SIDE_FILTERS: readonly SideFilter[] = ['both', 'calls', 'puts']
export const STRIKE_COUNTS = [5, 10, 15, 20] as const
export const DEFAULT_STRIKE_COUNT = 10

/** The per-side members of a row, in the order the calls group shows them. */
export const SIDE_FIELDS = [
  'TradeSize', 'Volume', 'Bid', 'Ask', 'BidVol', 'AskVol', 'LastVol', 'OpenInterest',
  'Theo', 'Delta', 'Gamma', 'Vega', 'Theta', 'Rho', 'ImpVol', 'Warn',
] as const
export type SideField = (typeof SIDE_FIELDS)[number]
type NumericField = Exclude<SideField, 'Warn'>
type SideMembers<P extends string> = { [F in NumericField as `${P}${F}`]: number } & { [F in 'Warn' as `${P}${F}`]: string }

export type ChainRow = { id: string; strike: number; contractId: string } & SideMembers<'call'> & SideMembers<'put'>

export interface RowSlot {
  rowId: string
  side: ChainSide
}

const trimmed = (text: string | null | undefined): string => (text ?? '').trim()
const parts = (value: string) => value.split(KEY_SEPARATOR)

/** The product key (exchange\product) of a product key or contract id; null with fewer than two parts. */
export function productKeyOf(value: string | null | undefined): string | null {
  if (!value) return null
  const split = parts(value)
  return split.length < 2 ? null : split.slice(0, 2).join(KEY_SEPARATOR)
}

export const contractIdOf = (productKey: string, contract: Contract) => `${productKey}${KEY_SEPARATOR}${contract.contract_date}`

export interface TermChoice {
  term: string | null
  contractId: string | null
}

/**
 * The term a selection opens on: a contract id's own term; else a restored term some
 * contract still has; else the first contract's term and id.
 */
export function chooseTerm(value: string, contracts: readonly Contract[], restoredTerm: string | null): TermChoice {
  const split = parts(value)
  const productKey = split.slice(0, 2).join(KEY_SEPARATOR)
  if (split.length >= 3) {
    const found = contracts.find((c) => c.contract_date === split[2])
    return { term: trimmed(found?.contract_term) || null, contractId: split.slice(0, 3).join(KEY_SEPARATOR) }
  }
  if (restoredTerm && contracts.some((c) => trimmed(c.contract_term) === restoredTerm)) return { term: restoredTerm, contractId: null }
  const first = contracts[0]
  return first ? { term: trimmed(first.contract_term) || null, contractId: contractIdOf(productKey, first) } : { term: null, contractId: null }
}

/** The term's contracts, as ids, in the contract list's order. */
export const displayedContracts = (productKey: string, contracts: readonly Contract[], term: string | null): string[] =>
  term === null ? [] : contracts.filter((c) => trimmed(c.contract_term) === term).map((c) => contractIdOf(productKey, c))

export interface ExpiryChip {
  term: string
  expiryDate: string | null
  /** Whole days left, or "-" without an 8-digit date. */
  days: string
  /** "Mar 21", "--" without a date, the text itself when it has not 8 digits. */
  expiry: string
}

const DAY_MS = 86_400_000
const eightDigits = (text: string | null | undefined): string | null => {
  const digits = (text ?? '').replace(/\D/g, '')
  return digits.length === 8 ? digits : null
}
const utcMidnight = (digits: string) => Date.UTC(Number(digits.slice(0, 4)), Number(digits.slice(4, 6)) - 1, Number(digits.slice(6, 8)))

export function daysToExpiry(expiryDate: string | null | undefined, nowMs: number): string {
  const digits = eightDigits(expiryDate)
  return digits === null ? '-' : String(Math.max(0, Math.floor((utcMidnight(digits) - nowMs) / DAY_MS)))
}

const SHORT_DATE = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' })
export function shortExpiry(expiryDate: string | null | undefined): string {
  if (!trimmed(expiryDate)) return '--'
  const digits = eightDigits(expiryDate)
  return digits === null ? (expiryDate as string) : SHORT_DATE.format(utcMidnight(digits))
}

/** One chip per distinct term, in order of first appearance, dated by its first contract. */
export function expiryChips(contracts: readonly Contract[], nowMs: number): ExpiryChip[] {
  const chips = new Map<string, ExpiryChip>()
  for (const contract of contracts) {
    const term = trimmed(contract.contract_term)
    if (!term || chips.has(term)) continue
    const expiryDate = contract.expiry_date
    chips.set(term, { term, expiryDate, days: daysToExpiry(expiryDate, nowMs), expiry: shortExpiry(expiryDate) })
  }
  return [...chips.values()]
}

export function emptySides(): Omit<ChainRow, 'id' | 'strike' | 'contractId'> {
  const sides = {} as Record<string, number | string>
  for (const side of ['call', 'put'])
    for (const field of SIDE_FIELDS) sides[`${side}${field}`] = field === 'Warn' ? '' : Number.NaN
  return sides as Omit<ChainRow, 'id' | 'strike' | 'contractId'>
}

export interface ChainRows {
  rows: ChainRow[]
  slots: Map<string, RowSlot>
}

/** One row per strike, ascending; a contract whose kind is not "call" takes the put side. */
export function buildChainRows(productKey: string, contracts: readonly Contract[], term: string | null): ChainRows {
  const byStrike = new Map<number, ChainRow>()
  const slots = new Map<string, RowSlot>()
  for (const contract of contracts) {
    if (term === null || trimmed(contract.contract_term) !== term) continue
    const strike = contract.strike_price ?? 0
    const id = contractIdOf(productKey, contract)
    let row = byStrike.get(strike)
    if (!row) byStrike.set(strike, (row = { id: `${term}-${strike}`, strike, contractId: id, ...emptySides() }))
    slots.set(id, { rowId: row.id, side: contract.c_p === 'call' ? 'call' : 'put' })
  }
  return { rows: [...byStrike.values()].sort((a, b) => a.strike - b.strike), slots }
}

/** The n rows whose strikes lie nearest the price, in strike order; every row while no price is known. */
export function nearestStrikes(rows: readonly ChainRow[], count: number, price: number | null | undefined): ChainRow[] {
  if (price === null || price === undefined || !Number.isFinite(price) || rows.length <= count) return [...rows]
  const kept = new Set([...rows].sort((a, b) => Math.abs(a.strike - price) - Math.abs(b.strike - price)).slice(0, count))
  return rows.filter((row) => kept.has(row))
}

/** The underlying's contract in the term (else its first contract), or null. */
export function underlyingContractId(product: Product | undefined, underlyingContracts: readonly Contract[] | undefined, term: string | null): string | null {
  const name = trimmed(product?.underlying_product_name)
  if (!product || !name || !underlyingContracts?.length) return null
  const chosen = underlyingContracts.find((c) => trimmed(c.contract_term) === term) ?? underlyingContracts[0]
  return [product.exchange_name, name, chosen.contract_date].join(KEY_SEPARATOR)
}

/** While visible: the displayed contracts, then the underlying; while hidden: nothing. */
export const subscriptionTarget = (visible: boolean, displayed: readonly string[], underlying: string | null): string[] =>
  visible ? [...displayed, ...(underlying ? [underlying] : [])] : []

export const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i])

export interface SubscriptionChange {
  unsubscribe: string[]
  subscribe: string[]
}

/** What to send to move from the held list to the target; null when they are the same list. */
export function subscriptionChange(held: readonly string[], target: readonly string[]): SubscriptionChange | null {
  return sameList(held, target) ? null : { unsubscribe: [...held], subscribe: [...target] }
}

const numberOr = (value: number | null | undefined): number => (typeof value === 'number' ? value : Number.NaN)

/** The row with a price tick applied to one side. */
export function withTick(row: ChainRow, side: ChainSide, tick: MarketDataPrice): ChainRow {
  return {
    ...row,
    [`${side}TradeSize`]: numberOr(tick.last_price),
    [`${side}Bid`]: numberOr(tick.bid_price),
    [`${side}Ask`]: numberOr(tick.offer_price),
    [`${side}Volume`]: numberOr(tick.volume),
    [`${side}BidVol`]: numberOr(tick.bid_volume),
    [`${side}AskVol`]: numberOr(tick.offer_volume),
    [`${side}LastVol`]: numberOr(tick.last_vol),
    [`${side}OpenInterest`]: numberOr(tick.open_interest),
  }
}

/** The row with a greeks event applied to one side: IV in percent, the labels joined by "|". */
export function withGreeks(row: ChainRow, side: ChainSide, greeks: MarketDataGreeks): ChainRow {
  const g = greeks.greeks ?? ({} as Partial<MarketDataGreeks['greeks']>)
  return {
    ...row,
    [`${side}ImpVol`]: numberOr(greeks.iv) * 100,
    [`${side}Warn`]: Array.isArray(greeks.warning_labels) ? greeks.warning_labels.join('|') : '',
    [`${side}Theo`]: numberOr(greeks.option_price),
    [`${side}Delta`]: numberOr(g.delta),
    [`${side}Gamma`]: numberOr(g.gamma),
    [`${side}Vega`]: numberOr(g.vega),
    [`${side}Theta`]: numberOr(g.theta),
    [`${side}Rho`]: numberOr(g.rho),
  }
}

const CELL_DECIMALS = 4

/** A finite number as plain text, to 4 decimals at most (a price's float noise, such as
 *  9.2199999, is not shown); anything else shows nothing. */
export const chainCellText = (value: unknown): string =>
  typeof value === 'number' && Number.isFinite(value) ? String(Number(value.toFixed(CELL_DECIMALS))) : ''

/** The columns of each side in display order: the puts mirror the calls around the strikes. */
export const CALL_COLUMNS: readonly SideField[] = SIDE_FIELDS
export const PUT_COLUMNS: readonly SideField[] = [
  'ImpVol', 'Warn', 'Rho', 'Theta', 'Vega', 'Gamma', 'Delta', 'Theo', 'Ask', 'Bid', 'Volume', 'BidVol', 'AskVol', 'LastVol', 'OpenInterest', 'TradeSize',
]

/** The column groups a side filter shows, left to right. */
export function chainGroups(filter: SideFilter): ('calls' | 'strikes' | 'puts')[] {
  return [...(filter === 'puts' ? [] : ['calls' as const]), 'strikes', ...(filter === 'calls' ? [] : ['puts' as const])]
}

/** Persisted panel state ("optionchain"). */
export interface OptionChainUiState {
  ticker: string | null
  selectedContractTerm: string | null
  sideFilter: SideFilter
  strikeCount: number
  gridState?: unknown
}

export const OPTION_CHAIN_UI_TYPE = 'optionchain'

export function readChainUiState(view: unknown): OptionChainUiState {
  const saved = (view ?? {}) as Partial<Record<keyof OptionChainUiState, unknown>>
  const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null)
  return {
    ticker: text(saved.ticker),
    selectedContractTerm: text(saved.selectedContractTerm),
    sideFilter: SIDE_FILTERS.includes(saved.sideFilter as SideFilter) ? (saved.sideFilter as SideFilter) : 'both',
    strikeCount: (STRIKE_COUNTS as readonly number[]).includes(saved.strikeCount as number) ? (saved.strikeCount as number) : DEFAULT_STRIKE_COUNT,
    gridState: saved.gridState,
  }
}
