// The depth ladder's rows: one row per price, high to low, bid volume left and offer volume
// right, padded with filler rows; the best quotes, the colour bands and the marked prices
// (last trade, open, high, low); the row height and where the ladder centres.
import type { MarketDataDomPrice, MarketDataPrice } from '@/shared/events.generated'

export const MAX_VISIBLE_LADDER_LEVELS = 31
export const LADDER_HEADER_HEIGHT_PX = 22
export const MIN_LADDER_ROW_HEIGHT_PX = 14
/** "All prices" beyond this many steps (a zero last price beside a book at 5,000) shows the book's own prices. */
export const MAX_FULL_LADDER_ROWS = 2000
const PRICE_TOLERANCE = 1e-6
const STEP_DECIMALS = 10

export type LadderType = 'dom' | 'full'
export type DisplayMode = 'centered' | 'static'

/** Working-order labels of one price and side, by order key. */
export type WorkingLabels = Readonly<Record<string, string>>

export interface WorkingAtPrice {
  buy: Map<string, string>
  sell: Map<string, string>
}

export interface DomRow {
  id: string
  buy: string
  price: number
  sell: string
  contract_id: string
  buyWorking: WorkingLabels
  sellWorking: WorkingLabels
  last_size: number | null
  workingVersion: number
}

export interface AggregatedDom {
  prices: number[]
  volumes: Map<number, { bid: number; ask: number }>
  bestBid: number | null
  bestAsk: number | null
}

export const isApproxEqual = (a: number, b: number): boolean => Math.abs(a - b) <= PRICE_TOLERANCE
export const isNonZeroPrice = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && Math.abs(value) > 1e-8
const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

export const buildDomRowId = (price: number): string => `dom-${price}`
const fillerRowId = (contractId: string, index: number) => `empty-${contractId || 'unknown'}-${index}`

const NO_WORKING: WorkingLabels = Object.freeze({})

function addVolumes(volumes: Map<number, { bid: number; ask: number }>, dom: MarketDataDomPrice | null): void {
  const entry = (p: number) => {
    let found = volumes.get(p)
    if (!found) volumes.set(p, (found = { bid: 0, ask: 0 }))
    return found
  }
  for (const level of dom?.bid_dom ?? []) if (isFiniteNumber(level?.p) && isFiniteNumber(level.v)) entry(level.p).bid += level.v
  for (const level of dom?.offer_dom ?? []) if (isFiniteNumber(level?.p) && isFiniteNumber(level.v)) entry(level.p).ask += level.v
}

const roundStep = (value: number) => Number(value.toFixed(STEP_DECIMALS))

/** The largest step both gaps are whole multiples of (to 10 decimals). */
function commonStep(a: number, b: number): number {
  while (b > PRICE_TOLERANCE) {
    let rest = roundStep(a % b)
    if (b - rest <= PRICE_TOLERANCE) rest = 0
    ;[a, b] = [b, rest]
  }
  return a
}

/**
 * The step between neighbouring prices: the smallest positive gap, or, when some gap is not a
 * whole multiple of it (gaps of 0.2 and 0.3), the common step of all gaps, so that no quoted
 * price falls between two rows. Null when no two prices differ.
 */
function ladderStep(descending: readonly number[]): number | null {
  let step: number | null = null
  for (let i = 1; i < descending.length; i++) {
    const gap = roundStep(descending[i - 1] - descending[i])
    if (gap > 0) step = step === null ? gap : commonStep(step, gap)
  }
  return step
}

/** Every step from the highest price down to the lowest; null when that would pass the row bound. */
function everyStep(descending: readonly number[]): number[] | null {
  const step = ladderStep(descending)
  if (step === null) return descending.slice()
  const high = descending[0]
  const low = descending[descending.length - 1]
  if ((high - low) / step + 1 > MAX_FULL_LADDER_ROWS) return null
  const prices: number[] = []
  for (let i = 0; ; i++) {
    const price = roundStep(high - i * step)
    if (price < low - step / 2) break
    prices.push(price)
  }
  return prices
}

/** The prices to show, high to low, their volumes and the best quotes among them; `price` is the contract's own record. */
export function aggregateDomTick(
  dom: MarketDataDomPrice | null,
  price: MarketDataPrice | null | undefined,
  workingPrices: Iterable<number>,
  ladderType: LadderType,
): AggregatedDom {
  const volumes = new Map<number, { bid: number; ask: number }>()
  addVolumes(volumes, dom)
  const listed = new Set(volumes.keys())
  if (price) {
    for (const value of [price.last_price, price.open, price.high, price.low]) if (isFiniteNumber(value)) listed.add(value)
  }
  for (const value of workingPrices) if (isFiniteNumber(value)) listed.add(value)
  let prices = [...listed].sort((a, b) => b - a)
  if (ladderType === 'full' && prices.length >= 2) prices = everyStep(prices) ?? prices
  let bestBid: number | null = null
  let bestAsk: number | null = null
  for (const p of prices) {
    const v = volumes.get(p)
    if (!v) continue
    if (v.bid > 0 && bestBid === null) bestBid = p
    if (v.ask > 0) bestAsk = p
  }
  return { prices, volumes, bestBid, bestAsk }
}

export interface RowInputs {
  contractId: string
  price?: MarketDataPrice | null
  working?: ReadonlyMap<number, WorkingAtPrice>
  workingVersion?: number
}

const labelsOf = (labels: Map<string, string> | undefined): WorkingLabels => (labels && labels.size ? Object.fromEntries(labels) : NO_WORKING)

/** The row of one price, with its volumes, last size and working-order labels. */
export function buildPriceRow(p: number, aggregated: AggregatedDom, inputs: RowInputs): DomRow {
  const v = aggregated.volumes.get(p)
  const last = inputs.price
  const working = inputs.working?.get(p)
  return {
    id: buildDomRowId(p),
    buy: v && v.bid > 0 ? String(v.bid) : '',
    price: p,
    sell: v && v.ask > 0 ? String(v.ask) : '',
    contract_id: inputs.contractId,
    buyWorking: labelsOf(working?.buy),
    sellWorking: labelsOf(working?.sell),
    last_size: last && isFiniteNumber(last.last_price) && isApproxEqual(p, last.last_price) ? (last.last_vol ?? null) : null,
    workingVersion: inputs.workingVersion ?? 0,
  }
}

function fillerRow(contractId: string, index: number, version: number): DomRow {
  return {
    id: fillerRowId(contractId, index),
    buy: '',
    price: Number.NaN,
    sell: '',
    contract_id: contractId,
    buyWorking: NO_WORKING,
    sellWorking: NO_WORKING,
    last_size: null,
    workingVersion: version,
  }
}

/** One row per price, then filler rows up to the ladder's visible count. */
export function buildRowsFromAggregated(aggregated: AggregatedDom, inputs: RowInputs): DomRow[] {
  const rows = aggregated.prices.map((p) => buildPriceRow(p, aggregated, inputs))
  for (let i = rows.length; i < MAX_VISIBLE_LADDER_LEVELS; i++) rows.push(fillerRow(inputs.contractId, i, inputs.workingVersion ?? 0))
  return rows
}

/** Whether two row lists hold the same ids in the same order (cells can then change in place). */
export function sameRowIds(a: readonly DomRow[], b: readonly DomRow[]): boolean {
  return a.length === b.length && a.every((row, i) => row.id === b[i].id)
}

const sameLabels = (a: WorkingLabels, b: WorkingLabels) => {
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key])
}

/** Whether a row's badges differ from the row it replaces (the grid sees only the volumes change). */
export const rowBadgesDiffer = (a: DomRow, b: DomRow): boolean => !sameLabels(a.buyWorking, b.buyWorking) || !sameLabels(a.sellWorking, b.sellWorking)

/** Whether a row's cells show something else than the row it replaces. */
export const rowCellsDiffer = (a: DomRow, b: DomRow): boolean => a.buy !== b.buy || a.sell !== b.sell || a.last_size !== b.last_size || rowBadgesDiffer(a, b)

export type LadderColumn = 'buy' | 'price' | 'sell'
export type Band = 'bid' | 'offer' | null

/** "DOM only" shades the bids at and below the best bid and the offers at and above the best ask. */
export function bandOf(column: LadderColumn, price: number, best: { bestBid: number | null; bestAsk: number | null }, type: LadderType): Band {
  if (type !== 'dom' || !Number.isFinite(price)) return null
  if (column === 'buy' && best.bestBid !== null && price <= best.bestBid + PRICE_TOLERANCE) return 'bid'
  if (column === 'sell' && best.bestAsk !== null && price >= best.bestAsk - PRICE_TOLERANCE) return 'offer'
  return null
}

export type PriceMark = 'last' | 'high' | 'open' | 'low'
const MARK_FIELDS: readonly [PriceMark, 'last_price' | 'high' | 'open' | 'low'][] = [
  ['last', 'last_price'],
  ['high', 'high'],
  ['open', 'open'],
  ['low', 'low'],
]

/** The mark a row's price carries (the first of last, high, open, low it equals), or null. */
export function priceMarkOf(price: number, record: MarketDataPrice | null | undefined): PriceMark | null {
  if (!record || !Number.isFinite(price)) return null
  for (const [mark, field] of MARK_FIELDS) {
    const value = record[field]
    if (isFiniteNumber(value) && isApproxEqual(price, value)) return mark
  }
  return null
}

/** Whether the last price rose or fell against the one before it. */
export function lastPriceMove(previous: number | null | undefined, next: number | null | undefined): 'up' | 'down' | null {
  if (!isFiniteNumber(previous) || !isFiniteNumber(next) || isApproxEqual(previous, next)) return null
  return next > previous ? 'up' : 'down'
}

/** Each row's height so that 31 rows fill the container under the header. */
export const ladderRowHeight = (containerHeight: number): number =>
  Math.max(MIN_LADDER_ROW_HEIGHT_PX, Math.ceil((Math.max(60, containerHeight) - LADDER_HEADER_HEIGHT_PX) / MAX_VISIBLE_LADDER_LEVELS))

/** Where the ladder centres after a depth update: the best bid, else the best ask, else a non-zero last price. */
export function centringAnchor(best: { bestBid: number | null; bestAsk: number | null }, record: MarketDataPrice | null | undefined): number | null {
  if (best.bestBid !== null) return best.bestBid
  if (best.bestAsk !== null) return best.bestAsk
  return isNonZeroPrice(record?.last_price) ? record.last_price : null
}

/** "centered" follows every update; "static" centres once after a reset. */
export const shouldCentre = (mode: DisplayMode, centredOnce: boolean): boolean => mode === 'centered' || !centredOnce

/** The first row whose price is nearest to the target, or -1 when no row has a price. */
export function nearestRowIndex(rows: readonly Pick<DomRow, 'price'>[], target: number): number {
  let best = -1
  let distance = Infinity
  rows.forEach((row, i) => {
    if (!Number.isFinite(row.price)) return
    const d = Math.abs(row.price - target)
    if (d < distance) {
      distance = d
      best = i
    }
  })
  return best
}

/** A marker's place on the low–high bar in percent with one decimal; 50 when it cannot be placed. */
export function rangePercent(value: number | null | undefined, low: number | null | undefined, high: number | null | undefined): string {
  if (!isFiniteNumber(value) || !isFiniteNumber(low) || !isFiniteNumber(high) || !(high > low)) return '50.0'
  const clamped = Math.min(Math.max(value, low), high)
  return (((clamped - low) / (high - low)) * 100).toFixed(1)
}
