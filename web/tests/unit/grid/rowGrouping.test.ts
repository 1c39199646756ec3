import { describe, expect, it } from 'vitest'
import {
  buildRowGroupingGridOptions,
  groupingColumns,
  groupRows,
  isGroupRow,
  keepRowsUnderTheirGroups,
  rowGroupingDefaultColDef,
  takeRowGroupingOptions,
  withoutGroupingMembers,
} from '@/components/grid/rowGrouping'

interface Trade {
  id: string
  account: string
  product?: string | null
  qty: number
}

const trades: Trade[] = [
  { id: 't1', account: 'A', product: 'ES', qty: 1 },
  { id: 't2', account: 'B', product: 'NQ', qty: 2 },
  { id: 't3', account: 'A', product: 'NQ', qty: 3 },
  { id: 't4', account: 'A', product: 'ES', qty: 4 },
  { id: 't5', account: 'B', product: null, qty: 5 },
]

const t = (key: string) => ({ 'common.group': 'Group' })[key] ?? key
/** Every group id, found by opening groups level by level. */
function everyGroup(rows: Trade[], fields: string[]): Set<string> {
  let open = new Set<string>()
  for (let level = 0; level < fields.length; level++) open = new Set(groupRows(rows, fields, open).rows.filter(isGroupRow).map((r) => r.id))
  return open
}
const shape = (rows: ReturnType<typeof groupRows<Trade>>['rows']) =>
  rows.map((r) => (isGroupRow(r) ? `${'  '.repeat(r.vkGroup.level)}[${r.vkGroup.key}:${r.vkGroup.count}]` : r.id))

describe('grouping options', () => {
  it('shows the panel always and one group column headed "Group", at least 180 px; the caller overrides', () => {
    expect(rowGroupingDefaultColDef.enableRowGroup).toBe(true)
    expect(buildRowGroupingGridOptions(t)).toEqual({
      rowGroupPanelShow: 'always',
      groupDisplayType: 'singleColumn',
      autoGroupColumnDef: { headerName: 'Group', minWidth: 180 },
    })
    const custom = buildRowGroupingGridOptions(t, { rowGroupPanelShow: 'never', rowHeight: 30 })
    expect(custom.rowGroupPanelShow).toBe('never')
    expect(custom.rowHeight).toBe(30)
  })

  it('takes the grouping options out of what reaches the grid, and leaves plain options alone', () => {
    const { grouping, rest } = takeRowGroupingOptions(buildRowGroupingGridOptions(t, { rowHeight: 30 }))
    expect(grouping).toEqual({ showPanel: true, groupColumn: { headerName: 'Group', minWidth: 180 } })
    expect(rest).toEqual({ rowHeight: 30 })
    expect(takeRowGroupingOptions({ rowHeight: 30 })).toEqual({ grouping: null, rest: { rowHeight: 30 } })
  })

  it('finds the groupable columns at any depth and the initial grouping by index, and strips those members', () => {
    const defs = [
      { field: 'qty', enableRowGroup: false },
      { headerName: 'Who', children: [{ field: 'account', headerName: 'Account', rowGroup: true, rowGroupIndex: 1 }] },
      { field: 'product', rowGroupIndex: 0 },
    ]
    const { groupable, initial } = groupingColumns(defs, rowGroupingDefaultColDef)
    expect(groupable.map((c) => [c.colId, c.headerName])).toEqual([
      ['account', 'Account'],
      ['product', 'product'],
    ])
    expect(initial).toEqual(['product', 'account'])
    expect(JSON.stringify(withoutGroupingMembers(defs))).not.toMatch(/rowGroup|enableRowGroup/)
  })
})

describe('groupRows', () => {
  it('lists collapsed groups in order of first appearance with their row counts; blanks form one group', () => {
    expect(shape(groupRows(trades, ['product'], new Set()).rows)).toEqual(['[ES:2]', '[NQ:2]', '[:1]'])
  })

  it('shows the content of expanded groups only, nested and indented by level', () => {
    const outer = groupRows(trades, ['account', 'product'], new Set()).rows
    const accountA = outer[0].id
    const nested = groupRows(trades, ['account', 'product'], new Set([accountA])).rows
    const esUnderA = nested[1].id
    expect(shape(groupRows(trades, ['account', 'product'], new Set([accountA, esUnderA])).rows)).toEqual([
      '[A:3]',
      '  [ES:2]',
      't1',
      't4',
      '  [NQ:1]',
      '[B:2]',
    ])
  })

  it('gives group rows ids that are stable across data updates and never clash with data ids or each other', () => {
    const first = groupRows(trades, ['account', 'product'], new Set()).rows
    const again = groupRows([...trades].reverse(), ['account', 'product'], new Set()).rows
    expect(new Set(again.map((r) => r.id))).toEqual(new Set(first.map((r) => r.id)))
    // The same product under two accounts is two groups.
    const all = groupRows(trades, ['account', 'product'], everyGroup(trades, ['account', 'product']))
    const ids = all.rows.map((r) => r.id)
    expect(new Set(ids).size).toBe(ids.length)
    expect(all.rows.filter((r) => !isGroupRow(r))).toHaveLength(trades.length)
  })
})

describe('keepRowsUnderTheirGroups', () => {
  const fields = ['account']
  it('keeps the grid sort among siblings while every row stays under its own group', () => {
    const { rows, parentOf } = groupRows(trades, fields, everyGroup(trades, fields))
    const byQtyDescending = [...rows].sort((a, b) => (isGroupRow(b) ? 0 : b.qty) - (isGroupRow(a) ? 0 : a.qty))
    expect(shape(keepRowsUnderTheirGroups(byQtyDescending, (r) => r.id, parentOf))).toEqual(['[A:3]', 't4', 't3', 't1', '[B:2]', 't5', 't2'])
  })

  it('keeps rows whose group row was filtered away, at the end, instead of losing them', () => {
    const { rows, parentOf } = groupRows(trades, fields, everyGroup(trades, fields))
    const withoutGroupA = rows.filter((r) => !(isGroupRow(r) && r.vkGroup.key === 'A'))
    expect(shape(keepRowsUnderTheirGroups(withoutGroupA, (r) => r.id, parentOf))).toEqual(['[B:2]', 't2', 't5', 't1', 't3', 't4'])
  })
})
