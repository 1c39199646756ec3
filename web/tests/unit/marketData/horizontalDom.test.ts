import { describe, expect, it } from 'vitest'
import type { ColDef, ColGroupDef } from 'ag-grid-community'
import {
  createHorizontalDomRow,
  horizontalDomRow,
  initialContractIds,
  normalizeLevelCount,
  reconcileHorizontalDomRows,
  reorderHorizontalDomRows,
  restoreHorizontalDomRows,
  type HorizontalDomSavedRow,
} from '@/components/dom/horizontalDomRows'
import { horizontalDomColumnDefs, levelColumnIds, normalizeHorizontalDomGridState } from '@/components/dom/horizontalDomColumns'
import { HorizontalDomSubscriptions, type HorizontalDomView, type MarketDataChannel } from '@/components/dom/horizontalDomSubscriptions'
import type { MarketDataSourceIdDto } from '@/api/types'

const row = (id: string, contractId: string): HorizontalDomSavedRow => ({ id, contractId })
const contracts = (rows: readonly HorizontalDomSavedRow[]) => rows.map((r) => r.contractId)

describe('rows following the wanted contracts', () => {
  it('picking A, then B and A again gives two rows A and B, the first row kept', () => {
    const first = reconcileHorizontalDomRows([], ['A'])
    const second = reconcileHorizontalDomRows(first, ['A', 'B', 'A'])
    expect(contracts(second)).toEqual(['A', 'B'])
    expect(second[0]).toBe(first[0])
    expect(second[1].id).not.toBe(first[0].id)
  })

  it.each([
    ['a blank row takes the next missing contract', [row('r1', 'A'), row('r2', '')], ['A', 'C'], [['r1', 'A'], ['r2', 'C']]],
    ['blank rows fill in order, the rest stay blank', [row('r1', ''), row('r2', ''), row('r3', '')], ['B', 'C'], [['r1', 'B'], ['r2', 'C'], ['r3', '']]],
    ['a second row of a contract goes', [row('r1', 'A'), row('r2', 'A')], ['A'], [['r1', 'A']]],
    ['an unwanted contract goes', [row('r1', 'A'), row('r2', 'B')], ['B'], [['r2', 'B']]],
    ['wanted texts are trimmed, blanks and repeats left out', [row('r1', ' A ')], [' A', '', 'A', '  '], [['r1', 'A']]],
    ['a blank row takes a contract before its own row is appended', [row('r1', ''), row('r2', 'A')], ['A', 'B'], [['r1', 'B'], ['r2', 'A']]],
  ])('%s', (_name, rows, wanted, expected) => {
    expect(reconcileHorizontalDomRows(rows, wanted).map((r) => [r.id, r.contractId])).toEqual(expected)
  })

  it('appends a new row for each contract no row holds, in wanted order', () => {
    const result = reconcileHorizontalDomRows([row('r1', 'A')], ['C', 'A', 'B'])
    expect(contracts(result)).toEqual(['A', 'C', 'B'])
    expect(new Set(result.map((r) => r.id)).size).toBe(3)
  })

  it.each([
    ['the dragged order, then the rest as they were', ['r3', 'r1'], ['r3', 'r1', 'r2', 'r4']],
    ['unknown and repeated ids ignored', ['rX', 'r4', 'r4', 'r2'], ['r4', 'r2', 'r1', 'r3']],
    ['no ids keeps the order', [], ['r1', 'r2', 'r3', 'r4']],
  ])('reorders: %s', (_name, ids, expected) => {
    const rows = ['r1', 'r2', 'r3', 'r4'].map((id) => row(id, id.toUpperCase()))
    expect(reorderHorizontalDomRows(rows, ids).map((r) => r.id)).toEqual(expected)
  })
})

describe('restoring a saved panel', () => {
  it.each([
    [1, 1],
    [3, 3],
    [5, 5],
    [10, 10],
    [7, 5],
    ['3', 5],
    [null, 5],
    [undefined, 5],
  ])('a saved level count of %j restores as %j', (saved, expected) => {
    expect(normalizeLevelCount(saved)).toBe(expected)
  })

  it('skips saved rows without an id, trims contracts and keeps only the first row of a contract', () => {
    const saved = [{ id: 'r1', contractId: ' A ' }, { contractId: 'B' }, { id: '', contractId: 'C' }, { id: 'r2', contractId: 'A' }, { id: 'r3' }, null, { id: 'r4', contractId: 'D' }]
    expect(restoreHorizontalDomRows(saved, ['Z'], ['Y']).map((r) => [r.id, r.contractId])).toEqual([
      ['r1', 'A'],
      ['r3', ''],
      ['r4', 'D'],
    ])
  })

  it('without saved rows starts from the initial contracts followed by the saved list', () => {
    expect(contracts(restoreHorizontalDomRows([], [' B', 'C', 'A'], ['A', 'B']))).toEqual(['A', 'B', 'C'])
    expect(contracts(restoreHorizontalDomRows(undefined, undefined, []))).toEqual([])
  })

  it('takes the initial contracts from the prop and the dock parameters, trimmed and once each', () => {
    expect(initialContractIds([' A', 'B'], { contractId: 'B ', contractIds: ['C', 7, ''] })).toEqual(['A', 'B', 'C'])
    expect(initialContractIds(undefined, undefined)).toEqual([])
  })
})

const t = (key: string) => ({ 'horizontalDom.bid': 'Bid', 'horizontalDom.offer': 'Offer', 'columns.tradeFills.contract': 'Contract' })[key] ?? key
const look = { decimalsOf: () => 2, contractLabel: (id: string) => id, highLabel: 'H', lowLabel: 'L' }
type Def = ColDef | ColGroupDef
const leaves = (defs: Def[]): ColDef[] => defs.flatMap((d) => ('children' in d ? leaves(d.children) : [d as ColDef]))

describe('level columns', () => {
  it('three levels read L3, L2, L1 | Contract | L1, L2, L3 under the side groups', () => {
    const defs = horizontalDomColumnDefs(3, t, look) as Def[]
    expect(defs.map((d) => d.headerName)).toEqual(['Bid', 'Contract', 'Offer'])
    expect(leaves(defs).map((d) => d.headerName)).toEqual(['L3', 'L2', 'L1', 'Contract', 'L1', 'L2', 'L3'])
    expect(leaves(defs).map((d) => d.colId)).toEqual(['bid-l3', 'bid-l2', 'bid-l1', 'contract', 'offer-l1', 'offer-l2', 'offer-l3'])
    expect(leaves(defs).filter((d) => d.colId !== 'contract').every((d) => d.width === 128)).toBe(true)
  })

  it('shows each level at its position: five bids under three columns, one offer leaves L2 and L3 empty', () => {
    const dom = {
      contract_id: 'A',
      bid_dom: [100, 99, 98, 97, 96].map((p, i) => ({ p, v: i + 1 })),
      offer_dom: [{ p: 101, v: 9 }],
      last_incremental_price_id: 0,
      incremental_price_id: 1,
    }
    const shown = horizontalDomRow(row('r1', 'A'), null, dom)
    const cells = Object.fromEntries(
      leaves(horizontalDomColumnDefs(3, t, look) as Def[])
        .filter((d) => d.colId !== 'contract')
        .map((d) => [d.colId, (d.valueGetter as (p: unknown) => unknown)({ data: shown })]),
    )
    expect(cells).toEqual({
      'bid-l3': { qty: 3, price: 98 },
      'bid-l2': { qty: 2, price: 99 },
      'bid-l1': { qty: 1, price: 100 },
      'offer-l1': { qty: 9, price: 101 },
      'offer-l2': null,
      'offer-l3': null,
    })
    const blank = horizontalDomRow(createHorizontalDomRow('', 'r2'), null, dom)
    expect((leaves(horizontalDomColumnDefs(1, t, look) as Def[])[0].valueGetter as (p: unknown) => unknown)({ data: blank })).toBeNull()
  })

  it('from 10 levels to 3 keeps the trader\'s block order and the surviving columns\' states', () => {
    const saved = {
      version: 2,
      columnState: [
        { colId: 'ag-Grid-SelectionColumn', width: 44, pinned: 'left' as const },
        ...levelColumnIds('offer', 10).map((colId) => ({ colId, width: 100 })),
        { colId: 'bid-l1', width: 90 },
        { colId: 'contract', width: 300, sort: 'asc' as const },
        ...levelColumnIds('bid', 10)
          .filter((id) => id !== 'bid-l1')
          .map((colId) => ({ colId, width: 110 })),
      ],
      sortModel: [],
      filterModel: { contract: { filterType: 'text', type: 'contains', filter: 'ag' } },
    }
    const fitted = normalizeHorizontalDomGridState(saved, 3)
    expect(fitted.columnState.map((c) => c.colId)).toEqual([
      'offer-l1', 'offer-l2', 'offer-l3', 'bid-l3', 'bid-l2', 'bid-l1', 'contract', 'ag-Grid-SelectionColumn',
    ])
    expect(fitted.columnState.find((c) => c.colId === 'bid-l1')?.width).toBe(90)
    expect(fitted.columnState.find((c) => c.colId === 'contract')).toMatchObject({ width: 300, sort: 'asc' })
    expect(fitted.filterModel).toEqual(saved.filterModel)
  })

  it('from 3 levels to 5 adds the new levels inside their blocks; a missing block goes at its canonical place', () => {
    const fitted = normalizeHorizontalDomGridState({ columnState: [{ colId: 'contract' }, { colId: 'bid-l1' }], sortModel: [], filterModel: {} }, 5)
    expect(fitted.columnState.map((c) => c.colId)).toEqual(['contract', ...levelColumnIds('bid', 5), ...levelColumnIds('offer', 5)])
  })
})

const SOURCE: MarketDataSourceIdDto = { kind: 'window', source: 'main', primaryId: 'horizontal-dom', subId: 'hd-1' }

/** Depth and price channels writing one log; a command listed in `fail` rejects once. */
function fakeDesktop() {
  const log: string[] = []
  const fail = new Set<string>()
  const channel = (kind: string): MarketDataChannel => {
    const call = (name: string, line: string) => {
      log.push(line)
      if (fail.delete(name)) return Promise.reject(new Error(`${name} failed`))
      return Promise.resolve('success')
    }
    return {
      subscribe: (source, symbols) => call(`${kind} sub`, `${kind} sub ${source.subId} ${symbols.join(',')}`),
      unsubscribe: (source, symbols) => call(`${kind} unsub`, `${kind} unsub ${source.subId} ${symbols.join(',')}`),
      setVisibility: (source, visible) => call(`${kind} vis`, `${kind} vis ${source.subId} ${visible}`),
    }
  }
  return { log, fail, depth: channel('depth'), prices: channel('price') }
}

const view = (contracts: string[], visible = true, source = SOURCE): HorizontalDomView => ({ visible, contracts, source })

describe('holding depth and prices', () => {
  it('waits for the stores, then makes the source visible and subscribes depth before prices', async () => {
    const desktop = fakeDesktop()
    let start!: () => void
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, new Promise<void>((done) => (start = done)))
    const run = subs.synchronize(view(['A', 'B']))
    await Promise.resolve()
    expect(desktop.log).toEqual([])
    start()
    await run
    expect(desktop.log).toEqual(['depth vis hd-1 true', 'price vis hd-1 true', 'depth sub hd-1 A,B', 'price sub hd-1 A,B'])
    expect(subs.activeContracts).toEqual(['A', 'B'])
  })

  it('subscribes only new contracts and releases those gone, depth first', async () => {
    const desktop = fakeDesktop()
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, Promise.resolve())
    await subs.synchronize(view(['A', 'B']))
    desktop.log.length = 0
    await subs.synchronize(view(['B', 'C']))
    expect(desktop.log).toEqual(['depth unsub hd-1 A', 'price unsub hd-1 A', 'depth sub hd-1 C', 'price sub hd-1 C'])
  })

  it('a failed price subscription after the depth one releases the depth again, and the next run still runs', async () => {
    const failures: unknown[] = []
    const desktop = fakeDesktop()
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, Promise.resolve(), (f) => failures.push(f))
    await subs.synchronize(view(['A']))
    desktop.log.length = 0
    desktop.fail.add('price sub')
    await subs.synchronize(view(['A', 'B']))
    expect(desktop.log).toEqual(['depth sub hd-1 B', 'price sub hd-1 B', 'depth unsub hd-1 B'])
    expect(failures).toHaveLength(1)
    expect(subs.activeContracts).toEqual(['A'])
    desktop.log.length = 0
    await subs.synchronize(view(['A', 'B']))
    expect(desktop.log).toEqual(['depth sub hd-1 B', 'price sub hd-1 B'])
    expect(subs.activeContracts).toEqual(['A', 'B'])
  })

  it('hidden (its workspace, its tab or another dock layout shown) it releases both; shown again it subscribes everything', async () => {
    const desktop = fakeDesktop()
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, Promise.resolve())
    await subs.synchronize(view(['A', 'B']))
    desktop.log.length = 0
    await subs.synchronize(view(['A', 'B'], false))
    expect(desktop.log).toEqual(['depth vis hd-1 false', 'price vis hd-1 false'])
    expect(subs.activeContracts).toEqual([])
    await subs.synchronize(view(['A', 'B'], false))
    expect(desktop.log).toHaveLength(2)
    desktop.log.length = 0
    await subs.synchronize(view(['A', 'B']))
    expect(desktop.log).toEqual(['depth vis hd-1 true', 'price vis hd-1 true', 'depth sub hd-1 A,B', 'price sub hd-1 A,B'])
  })

  it('a failed visibility tears the source down and fails the run', async () => {
    const failures: unknown[] = []
    const desktop = fakeDesktop()
    desktop.fail.add('price vis')
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, Promise.resolve(), (f) => failures.push(f))
    await subs.synchronize(view(['A']))
    expect(desktop.log).toEqual(['depth vis hd-1 true', 'price vis hd-1 true', 'depth vis hd-1 false', 'price vis hd-1 false'])
    expect(failures).toHaveLength(1)
  })

  it('a new source releases the old one first', async () => {
    const desktop = fakeDesktop()
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, Promise.resolve())
    await subs.synchronize(view(['A']))
    desktop.log.length = 0
    await subs.synchronize(view(['A'], true, { ...SOURCE, subId: 'hd-2' }))
    expect(desktop.log).toEqual([
      'depth unsub hd-1 A', 'price unsub hd-1 A', 'depth vis hd-1 false', 'price vis hd-1 false',
      'depth vis hd-2 true', 'price vis hd-2 true', 'depth sub hd-2 A', 'price sub hd-2 A',
    ])
  })

  it('sends nothing without contracts or with an incomplete source; going away releases everything', async () => {
    const desktop = fakeDesktop()
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, Promise.resolve())
    await subs.synchronize(view([]))
    await subs.synchronize(view(['A'], true, { ...SOURCE, primaryId: ' ' }))
    expect(desktop.log).toEqual([])
    await subs.synchronize(view(['A']))
    desktop.log.length = 0
    await subs.tearDown()
    expect(desktop.log).toEqual(['depth vis hd-1 false', 'price vis hd-1 false'])
  })

  it('changes made while a run waits are taken together by one run', async () => {
    const desktop = fakeDesktop()
    let start!: () => void
    const subs = new HorizontalDomSubscriptions(desktop.depth, desktop.prices, new Promise<void>((done) => (start = done)))
    void subs.synchronize(view(['A']))
    void subs.synchronize(view(['A', 'B']))
    const last = subs.synchronize(view(['B']))
    start()
    await last
    expect(desktop.log).toEqual(['depth vis hd-1 true', 'price vis hd-1 true', 'depth sub hd-1 B', 'price sub hd-1 B'])
  })
})
