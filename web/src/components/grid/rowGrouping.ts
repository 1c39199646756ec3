// Row grouping on the community grid, which has none of its own: screens ask for it with the
// grid's usual option names, and BaseDataGrid takes those options out, computes the group rows
// from the data and hands the grid one flat list of group rows and the rows of open groups.
import type { ColDef, ColGroupDef, GridOptions } from 'ag-grid-community'

/** Lets every column be dragged into the grouping. */
export const rowGroupingDefaultColDef: ColDef = { enableRowGroup: true }

export const GROUP_COLUMN_ID = 'vk-group'
export const GROUP_COLUMN_MIN_WIDTH = 180

/** The grouping panel always shown, one shared group column headed "Group"; the caller's options win. */
export function buildRowGroupingGridOptions<Row>(t: (key: string) => string, options: GridOptions<Row> = {}): GridOptions<Row> {
  return {
    rowGroupPanelShow: 'always',
    groupDisplayType: 'singleColumn',
    autoGroupColumnDef: { headerName: t('common.group'), minWidth: GROUP_COLUMN_MIN_WIDTH },
    ...options,
  }
}

export interface RowGroupingSetup {
  showPanel: boolean
  groupColumn: ColDef
}

const GROUPING_OPTION_KEYS = ['rowGroupPanelShow', 'groupDisplayType', 'autoGroupColumnDef'] as const

/** Splits our grouping out of the grid options; the rest goes to the grid unchanged. */
export function takeRowGroupingOptions<Row>(options: GridOptions<Row>): { grouping: RowGroupingSetup | null; rest: GridOptions<Row> } {
  const rest = { ...options }
  for (const key of GROUPING_OPTION_KEYS) delete rest[key]
  const { rowGroupPanelShow, autoGroupColumnDef } = options
  if (rowGroupPanelShow === undefined && autoGroupColumnDef === undefined) return { grouping: null, rest }
  return {
    grouping: {
      showPanel: rowGroupPanelShow === 'always',
      groupColumn: { ...autoGroupColumnDef },
    },
    rest,
  }
}

type AnyColDef = ColDef | ColGroupDef

/** The column definitions without the grouping members the grid would reject. */
export function withoutGroupingMembers<T extends AnyColDef>(defs: readonly T[]): T[] {
  return defs.map((def) => {
    if ('children' in def) return { ...def, children: withoutGroupingMembers(def.children) }
    const { enableRowGroup: _e, rowGroup: _r, rowGroupIndex: _i, ...rest } = def as ColDef
    return rest as T
  })
}

export function stripDefaultColDef(def: ColDef | undefined): ColDef | undefined {
  return def && withoutGroupingMembers([def])[0]
}

export interface GroupableColumn {
  colId: string
  field: string
  headerName: string
}

/** Leaf columns that may be grouped, and the fields grouped from the start (by `rowGroupIndex`). */
export function groupingColumns(defs: readonly AnyColDef[], defaults: ColDef = {}): { groupable: GroupableColumn[]; initial: string[] } {
  const groupable: GroupableColumn[] = []
  const initial: { field: string; index: number; order: number }[] = []
  const visit = (list: readonly AnyColDef[]) => {
    for (const def of list) {
      if ('children' in def) {
        visit(def.children)
        continue
      }
      const col = { ...defaults, ...def } as ColDef
      if (!col.field) continue
      if (col.enableRowGroup) groupable.push({ colId: col.colId ?? col.field, field: col.field, headerName: col.headerName ?? col.field })
      if (col.rowGroup || col.rowGroupIndex != null) initial.push({ field: col.field, index: col.rowGroupIndex ?? Infinity, order: initial.length })
    }
  }
  visit(defs)
  initial.sort((a, b) => a.index - b.index || a.order - b.order)
  return { groupable, initial: initial.map((g) => g.field) }
}

export interface GroupInfo {
  field: string
  /** The shared value of the group's rows, as text; empty for absent values. */
  key: string
  level: number
  /** Number of data rows under the group, at any depth. */
  count: number
  expanded: boolean
}

export interface GroupRow {
  id: string
  vkGroup: GroupInfo
}

export type DisplayRow<Row> = Row | GroupRow

export function isGroupRow(row: unknown): row is GroupRow {
  return typeof row === 'object' && row !== null && 'vkGroup' in row
}

export interface GroupedRows<Row> {
  rows: DisplayRow<Row>[]
  /** The id of the group row that holds each displayed row; top-level groups have none. */
  parentOf: Map<string, string>
}

const keyOf = (row: object, field: string): string => {
  const value = (row as Record<string, unknown>)[field]
  return value === null || value === undefined ? '' : String(value)
}

// The NUL cannot occur in row ids coming from the data, so group ids never clash with them.
const groupId = (parent: string | undefined, field: string, key: string) => `${parent ?? ''}\u0000${field}\u0000${key}`

/**
 * Group rows for `fields` (outermost first), in the order in which each group's first row
 * appears, each followed by its content when it is expanded.
 */
export function groupRows<Row extends { id: string }>(rows: readonly Row[], fields: readonly string[], expanded: ReadonlySet<string>): GroupedRows<Row> {
  const out: DisplayRow<Row>[] = []
  const parentOf = new Map<string, string>()
  const place = (members: readonly Row[], level: number, parent: string | undefined) => {
    if (level === fields.length) {
      for (const row of members) {
        out.push(row)
        if (parent) parentOf.set(row.id, parent)
      }
      return
    }
    const field = fields[level]
    const buckets = new Map<string, Row[]>()
    for (const row of members) {
      const key = keyOf(row, field)
      const bucket = buckets.get(key)
      if (bucket) bucket.push(row)
      else buckets.set(key, [row])
    }
    for (const [key, bucket] of buckets) {
      const id = groupId(parent, field, key)
      const open = expanded.has(id)
      out.push({ id, vkGroup: { field, key, level, count: bucket.length, expanded: open } })
      if (parent) parentOf.set(id, parent)
      if (open) place(bucket, level + 1, id)
    }
  }
  place(rows, 0, undefined)
  return { rows: out, parentOf }
}

/**
 * After the grid has sorted (or filtered) the flat list, puts every row back under its group,
 * keeping the grid's order among siblings. Rows whose group row was filtered away keep their
 * place at the end rather than vanish.
 */
export function keepRowsUnderTheirGroups<T>(items: readonly T[], idOf: (item: T) => string, parentOf: ReadonlyMap<string, string>): T[] {
  const present = new Set(items.map(idOf))
  const children = new Map<string, T[]>()
  const orphans: T[] = []
  for (const item of items) {
    const parent = parentOf.get(idOf(item)) ?? ''
    if (parent !== '' && !present.has(parent)) {
      orphans.push(item)
      continue
    }
    const list = children.get(parent)
    if (list) list.push(item)
    else children.set(parent, [item])
  }
  const out: T[] = []
  const visit = (parent: string) => {
    for (const item of children.get(parent) ?? []) {
      out.push(item)
      visit(idOf(item))
    }
  }
  visit('')
  for (const orphan of orphans) {
    out.push(orphan)
    visit(idOf(orphan))
  }
  return out
}
