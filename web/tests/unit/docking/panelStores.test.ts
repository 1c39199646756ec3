import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useTableDataStore } from '@/panels/tableDataStore'
import { buildPanelKey, useDockviewInstrumentStore, usePanelInstrumentStore } from '@/panels/instrumentStores'
import { mergeSurfacePoints } from '@/panels/ivSurfaceStore'

beforeEach(() => setActivePinia(createPinia()))

interface Row {
  id: string
  symbol: string
}
const rowStore = () =>
  useTableDataStore<Row, { symbol: string; id?: string }>(
    (saved) => (saved.symbol ? { id: saved.id ?? saved.symbol, symbol: saved.symbol } : null),
    (row) => ({ id: row.id, symbol: row.symbol }),
  )

describe('row store', () => {
  it('rebuilds from the saved order, skipping missing and unrestorable rows, under the restored ids', () => {
    const store = rowStore()
    store.addSelection('x')
    store.loadPersisted({ order: ['a', 'gone', 'bad', 'c'], rows: { a: { symbol: 'A' }, bad: { symbol: '' }, c: { id: 'c2', symbol: 'C' } } })
    expect(store.order.value).toEqual(['A', 'c2'])
    expect(store.selectedRowIds.value).toEqual([])
    expect(store.toJSON()).toEqual({ order: ['A', 'c2'], rows: { A: { id: 'A', symbol: 'A' }, c2: { id: 'c2', symbol: 'C' } } })
  })

  it('keeps places on update, forgets removed rows everywhere, and saves only the rows left in the order', () => {
    const store = rowStore()
    for (const id of ['a', 'b', 'c']) store.addRow({ id, symbol: id })
    store.updateRow({ id: 'a', symbol: 'A2' })
    store.addSelection('b')
    store.addSelection('b')
    store.removeById('b')
    store.removeById('nope')
    expect([store.order.value, store.selectedRowIds.value]).toEqual([['a', 'c'], []])
    store.reorder([{ id: 'c', symbol: 'c' }])
    expect(store.rowsMap.value.has('a')).toBe(true)
    expect(store.toJSON()).toEqual({ order: ['c'], rows: { c: { id: 'c', symbol: 'c' } } })
  })
})

describe('instrument selection', () => {
  it('keys by trimmed window (else this window), layout and panel, and stores trimmed ids, blanks as none', () => {
    expect(buildPanelKey({ windowLabel: '  ', dockviewKey: ' dom ', panelId: 'p' })).toBe('main:dom:p')
    const panels = usePanelInstrumentStore()
    panels.setSelectedInstrument({ windowLabel: 'w', dockviewKey: 'k', panelId: 'p' }, ' ES ')
    expect(panels.getSelectedInstrument({ windowLabel: ' w ', dockviewKey: 'k ', panelId: 'p' })).toBe('ES')
    panels.setSelectedInstrument({ panelId: 'q' }, '   ')
    expect(panels.selected).toEqual({ 'w:k:p': 'ES', 'main::q': null })
    panels.clearPanel({ windowLabel: 'w', dockviewKey: 'k', panelId: 'p' })
    const layouts = useDockviewInstrumentStore()
    layouts.setSelectedInstrument({ dockviewKey: 'dom' }, 'NQ')
    layouts.clearDockview({ dockviewKey: 'other' })
    expect([panels.getSelectedInstrument({ windowLabel: 'w', dockviewKey: 'k', panelId: 'p' }), layouts.getSelectedInstrument({ dockviewKey: 'dom' })]).toEqual([null, 'NQ'])
  })
})

describe('volatility surface points', () => {
  it('replaces equal points in place and appends new ones', () => {
    const p = (expiry: number, strike: number, iv: number) => ({ expiry_epoch_ms: expiry, strike, iv })
    expect(mergeSurfacePoints([p(1, 100, 0.2), p(1, 105, 0.3)], [p(2, 100, 0.4), p(1, 100, 0.25)])).toEqual([p(1, 100, 0.25), p(1, 105, 0.3), p(2, 100, 0.4)])
  })
})
