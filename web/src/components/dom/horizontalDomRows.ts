// The horizontal depth grid's rows: which contracts a set of rows holds, how rows follow a
// wanted list of contracts or a dragged order, what a saved state restores to, and the shown
// row of a contract with its latest price and depth records.
import type { MarketDataDomLevel, MarketDataDomPrice, MarketDataPrice } from '@/shared/events.generated'

export const HORIZONTAL_DOM_LEVEL_OPTIONS = [1, 3, 5, 10] as const
export type HorizontalDomLevelCount = (typeof HORIZONTAL_DOM_LEVEL_OPTIONS)[number]
export const DEFAULT_HORIZONTAL_DOM_LEVELS: HorizontalDomLevelCount = 5

/** A row as saved: its own id and its contract ('' for a blank row). */
export interface HorizontalDomSavedRow {
  id: string
  contractId: string
}

export interface HorizontalDomRow extends HorizontalDomSavedRow {
  priceTick: MarketDataPrice | null
  domTick: MarketDataDomPrice | null
  /** Best first. */
  bidLevels: MarketDataDomLevel[]
  /** Best first. */
  offerLevels: MarketDataDomLevel[]
}

const newRowId = (): string => (typeof crypto !== 'undefined' && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`)

export const createHorizontalDomRow = (contractId = '', id: string = newRowId()): HorizontalDomSavedRow => ({ id, contractId: contractId.trim() })

/** The texts trimmed, without empty ones and repeats, in their order. */
export function normalizeContractIds(ids: Iterable<unknown>): string[] {
  const seen = new Set<string>()
  for (const id of ids) {
    const trimmed = typeof id === 'string' ? id.trim() : ''
    if (trimmed !== '') seen.add(trimmed)
  }
  return [...seen]
}

/** The contracts of the rows, in row order. */
export const rowContractIds = (rows: readonly HorizontalDomSavedRow[]): string[] => normalizeContractIds(rows.map((row) => row.contractId))

/**
 * The rows made to hold exactly the wanted contracts: a blank row takes the next contract
 * that no row holds, a row keeps a wanted contract not placed yet, any other row goes, and
 * each contract still not placed gets a new row at the end.
 */
export function reconcileHorizontalDomRows(rows: readonly HorizontalDomSavedRow[], wanted: Iterable<unknown>): HorizontalDomSavedRow[] {
  const wantedIds = normalizeContractIds(wanted)
  const held = new Set(rows.map((row) => row.contractId.trim()))
  const missing = wantedIds.filter((id) => !held.has(id))
  const wantedSet = new Set(wantedIds)
  const placed = new Set<string>()
  const result: HorizontalDomSavedRow[] = []
  for (const row of rows) {
    const contractId = row.contractId.trim()
    if (contractId === '') {
      const taken = missing.shift()
      if (taken !== undefined) placed.add(taken)
      result.push(taken === undefined ? row : { ...row, contractId: taken })
    } else if (wantedSet.has(contractId) && !placed.has(contractId)) {
      placed.add(contractId)
      result.push(contractId === row.contractId ? row : { ...row, contractId })
    }
  }
  for (const id of wantedIds) if (!placed.has(id)) result.push(createHorizontalDomRow(id))
  return result
}

/** The rows in the dragged order of ids (unknown and repeated ids ignored), then the rest as they were. */
export function reorderHorizontalDomRows<R extends { id: string }>(rows: readonly R[], orderedIds: readonly string[]): R[] {
  const byId = new Map(rows.map((row) => [row.id, row]))
  const result: R[] = []
  for (const id of orderedIds) {
    const row = byId.get(id)
    if (!row) continue
    result.push(row)
    byId.delete(id)
  }
  return [...result, ...rows.filter((row) => byId.has(row.id))]
}

/** A saved level count among the options, else the default. */
export const normalizeLevelCount = (value: unknown): HorizontalDomLevelCount =>
  (HORIZONTAL_DOM_LEVEL_OPTIONS as readonly unknown[]).includes(value) ? (value as HorizontalDomLevelCount) : DEFAULT_HORIZONTAL_DOM_LEVELS

/**
 * The rows a panel starts with: its saved rows (those with an id) reconciled with their own
 * contracts; without any, rows for the initial contracts followed by the saved contract list.
 */
export function restoreHorizontalDomRows(savedRows: unknown, savedContractIds: unknown, initialContractIds: readonly string[]): HorizontalDomSavedRow[] {
  const rows = (Array.isArray(savedRows) ? savedRows : [])
    .filter((row): row is { id: string; contractId?: unknown } => !!row && typeof row.id === 'string' && row.id !== '')
    .map((row) => createHorizontalDomRow(typeof row.contractId === 'string' ? row.contractId : '', row.id))
  if (rows.length > 0) return reconcileHorizontalDomRows(rows, rowContractIds(rows))
  const saved = Array.isArray(savedContractIds) ? savedContractIds : []
  return reconcileHorizontalDomRows([], [...initialContractIds, ...saved])
}

/** The contracts a panel is opened on: its `contractIds` and the dock parameters' `contractId` and `contractIds`. */
export function initialContractIds(props: unknown, params: Record<string, unknown> | undefined): string[] {
  const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : [])
  return normalizeContractIds([...list(props), params?.contractId, ...list(params?.contractIds)])
}

export function horizontalDomRow(row: HorizontalDomSavedRow, price: MarketDataPrice | null, dom: MarketDataDomPrice | null): HorizontalDomRow {
  return {
    id: row.id,
    contractId: row.contractId,
    priceTick: price,
    domTick: dom,
    bidLevels: dom?.bid_dom ?? [],
    offerLevels: dom?.offer_dom ?? [],
  }
}
