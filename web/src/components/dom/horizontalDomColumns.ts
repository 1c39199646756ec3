// The horizontal depth grid's columns: the bid levels from the deepest to the best, the
// contract, the offer levels from the best to the deepest; and a saved column layout made to
// fit a level count while keeping the order the trader gave the three blocks.
import type { ColDef, ColGroupDef, ColumnState, ValueGetterParams } from 'ag-grid-community'
import type { GridUiSnapshot } from '@/components/grid/gridUiState'
import type { MarketDataDomLevel } from '@/shared/events.generated'
import type { HorizontalDomRow } from './horizontalDomRows'
import { HorizontalDomContractCell, HorizontalDomLevelCell, type CellLook } from './horizontalDomCells'

export type DomSide = 'bid' | 'offer'

export const CONTRACT_COLUMN_ID = 'contract'
export const LEVEL_COLUMN_WIDTH = 128
export const HEADER_HEIGHT = 28
export const GROUP_HEADER_HEIGHT = 24

/** "bid-l1", "offer-l3", … */
export const levelColumnId = (side: DomSide, level: number): string => `${side}-l${level}`

const LEVEL_ID = /^(bid|offer)-l(\d+)$/

/** Levels 1 to n, best first. */
const levels = (count: number): number[] => Array.from({ length: count }, (_, i) => i + 1)

/** The level column ids of a side in display order: bids from the deepest, offers from the best. */
export function levelColumnIds(side: DomSide, count: number): string[] {
  const ids = levels(count).map((level) => levelColumnId(side, level))
  return side === 'bid' ? ids.reverse() : ids
}

/** What a level cell shows: the level at its position (L1 the first of the list), or nothing. */
export interface LevelValue {
  qty: number
  price: number
}

export function levelValue(list: readonly MarketDataDomLevel[] | undefined, level: number): LevelValue | null {
  const entry = list?.[level - 1]
  return entry ? { qty: entry.v, price: entry.p } : null
}

const sameLevel = (a: LevelValue | null, b: LevelValue | null) => a === b || (!!a && !!b && a.qty === b.qty && a.price === b.price)

/**
 * What the contract cell draws: the contract and its price record, a new value (and a redraw)
 * only when either changes, not with every depth record.
 */
export interface ContractValue {
  id: string
  price: HorizontalDomRow['priceTick']
}

const contractValue = (row: HorizontalDomRow | undefined): ContractValue | null => (row ? { id: row.contractId, price: row.priceTick } : null)
const sameContract = (a: ContractValue | null, b: ContractValue | null) => a === b || (!!a && !!b && a.id === b.id && a.price === b.price)

export type Translate = (key: string, values?: Record<string, unknown>) => string

function levelColumn(side: DomSide, level: number, look: CellLook): ColDef<HorizontalDomRow> {
  const field = side === 'bid' ? 'bidLevels' : 'offerLevels'
  return {
    colId: levelColumnId(side, level),
    headerName: `L${level}`,
    width: LEVEL_COLUMN_WIDTH,
    sortable: false,
    valueGetter: (p: ValueGetterParams<HorizontalDomRow>) => (p.data?.contractId ? levelValue(p.data[field], level) : null),
    equals: sameLevel,
    cellRenderer: HorizontalDomLevelCell,
    cellRendererParams: look,
    // No cell class: the grid takes a cell's classes off and puts them back on every refresh,
    // and each time the browser styles the cell anew. The style sheet finds level cells by
    // their column id instead.
    headerClass: `hdom-header--${side}`,
  }
}

function sideGroup(side: DomSide, count: number, t: Translate, look: CellLook): ColGroupDef<HorizontalDomRow> {
  const ordered = side === 'bid' ? levels(count).reverse() : levels(count)
  return {
    groupId: side,
    headerName: t(`horizontalDom.${side}`),
    headerClass: `hdom-header--${side}`,
    children: ordered.map((level) => levelColumn(side, level, look)),
  }
}

export function horizontalDomColumnDefs(count: number, t: Translate, look: CellLook): (ColDef<HorizontalDomRow> | ColGroupDef<HorizontalDomRow>)[] {
  const contract: ColDef<HorizontalDomRow> = {
    colId: CONTRACT_COLUMN_ID,
    headerName: t('columns.tradeFills.contract'),
    valueGetter: (p: ValueGetterParams<HorizontalDomRow>) => contractValue(p.data),
    equals: sameContract,
    comparator: (a: ContractValue | null, b: ContractValue | null) => (a?.id ?? '').localeCompare(b?.id ?? ''),
    valueFormatter: (p) => (p.value?.id ? look.contractLabel(p.value.id) : ''),
    minWidth: 220,
    width: 260,
    sortable: true,
    autoHeight: true,
    rowDrag: true,
    cellRenderer: HorizontalDomContractCell,
    cellRendererParams: look,
    cellClass: 'hdom-cell hdom-cell--contract',
    headerClass: 'hdom-header--contract',
  }
  return [sideGroup('bid', count, t, look), contract, sideGroup('offer', count, t, look)]
}

type Block = 'bid' | 'contract' | 'offer'

function blockOf(colId: string): Block | null {
  if (colId === CONTRACT_COLUMN_ID) return 'contract'
  const match = LEVEL_ID.exec(colId)
  return match ? (match[1] as DomSide) : null
}

const canonicalBlock = (block: Block, count: number): string[] =>
  block === 'contract' ? [CONTRACT_COLUMN_ID] : levelColumnIds(block, count)

/**
 * The saved column state for `count` levels: the bid levels, the contract and the offer
 * levels each form a block where its first saved member stood, in the saved order of the
 * blocks, each written in canonical order (levels beyond `count` dropped); other columns
 * keep their saved state after the blocks. Sorting and filters are carried over.
 */
export function normalizeHorizontalDomGridState(snapshot: GridUiSnapshot, count: number): GridUiSnapshot {
  const saved = Array.isArray(snapshot.columnState) ? snapshot.columnState : []
  const byId = new Map(saved.map((column) => [column.colId, column]))
  const order: Block[] = []
  const others: ColumnState[] = []
  for (const column of saved) {
    const block = blockOf(column.colId)
    if (block === null) others.push(column)
    else if (!order.includes(block)) order.push(block)
  }
  for (const block of ['bid', 'contract', 'offer'] as const) if (!order.includes(block)) order.push(block)
  const blocks = order.flatMap((block) => canonicalBlock(block, count).map((colId) => byId.get(colId) ?? { colId }))
  return { ...snapshot, columnState: [...blocks, ...others] }
}
