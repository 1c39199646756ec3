import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { GridApi } from 'ag-grid-community'
import {
  applyGridUiState,
  buildGridUiPersistenceConfig,
  collectGridUiState,
  normalizeLegacyEmptySortGridUiState,
  registerGridUiListeners,
  waitForGridColumnRefresh,
  type GridUiSnapshot,
} from '@/components/grid/gridUiState'

/** The few grid operations the snapshot code uses, recorded. */
function fakeGrid(columnDefs: unknown[] = [{ field: 'a' }]) {
  let destroyed = false
  const listeners = new Map<string, Set<() => void>>()
  const api = {
    isDestroyed: () => destroyed,
    getColumnState: vi.fn(() => [{ colId: 'a', width: 90, sort: 'asc', sortIndex: 0 }]),
    getFilterModel: vi.fn(() => ({ a: { type: 'equals', filter: 'x' } })),
    setFilterModel: vi.fn(),
    applyColumnState: vi.fn(),
    getColumnDefs: () => columnDefs,
    addEventListener: (type: string, fn: () => void) => {
      if (!listeners.has(type)) listeners.set(type, new Set())
      listeners.get(type)!.add(fn)
    },
    removeEventListener: (type: string, fn: () => void) => listeners.get(type)?.delete(fn),
  }
  return {
    api: api as unknown as GridApi,
    raw: api,
    destroy: () => (destroyed = true),
    fire: (type: string) => listeners.get(type)?.forEach((fn) => fn()),
    listenerCount: () => [...listeners.values()].reduce((n, s) => n + s.size, 0),
  }
}

const snapshot = (over: Partial<GridUiSnapshot> = {}): GridUiSnapshot => ({
  version: 2,
  columnState: [{ colId: 'a', width: 120, sort: 'desc', sortIndex: 0 }],
  sortModel: [],
  filterModel: { a: { filter: 'y' } },
  ...over,
})

describe('collect and apply', () => {
  it('collects version 2 with the sort in the column state and an empty sort model', () => {
    const { api } = fakeGrid()
    expect(collectGridUiState(api)).toEqual({
      version: 2,
      columnState: [{ colId: 'a', width: 90, sort: 'asc', sortIndex: 0 }],
      sortModel: [],
      filterModel: { a: { type: 'equals', filter: 'x' } },
    })
    expect(collectGridUiState(api, { persistFilterModel: false }).filterModel).toEqual({})
  })

  it('a destroyed or missing grid gives an empty snapshot and is never touched', () => {
    const grid = fakeGrid()
    grid.destroy()
    expect(collectGridUiState(grid.api)).toEqual({ version: 2, columnState: [], sortModel: [], filterModel: {} })
    applyGridUiState(grid.api, snapshot())
    expect(grid.raw.applyColumnState).not.toHaveBeenCalled()
    expect(collectGridUiState(null).columnState).toEqual([])
  })

  it('applies columns with their order, and filters only when they are persisted', () => {
    const { api, raw } = fakeGrid()
    applyGridUiState(api, snapshot(), { persistFilterModel: false })
    expect(raw.applyColumnState).toHaveBeenCalledWith({ state: snapshot().columnState, applyOrder: true })
    expect(raw.setFilterModel).not.toHaveBeenCalled()
    applyGridUiState(api, snapshot())
    expect(raw.setFilterModel).toHaveBeenCalledWith({ a: { filter: 'y' } })
  })

  it('an empty column state leaves the columns untouched', () => {
    const { api, raw } = fakeGrid()
    applyGridUiState(api, snapshot({ columnState: [] }))
    expect(raw.applyColumnState).not.toHaveBeenCalled()
  })

  it('does not reorder columns when a group, at any depth, marries its children', () => {
    const defs = [{ headerName: 'outer', children: [{ headerName: 'inner', marryChildren: true, children: [{ field: 'a' }] }] }]
    const { api, raw } = fakeGrid(defs)
    applyGridUiState(api, snapshot())
    expect(raw.applyColumnState).toHaveBeenCalledWith(expect.objectContaining({ applyOrder: false }))
  })
})

describe('older snapshots', () => {
  it('drops the sort of a version-less snapshot with an empty sort list', () => {
    const legacy = { columnState: [{ colId: 'a', width: 80, sort: 'asc' as const, sortIndex: 0 }], sortModel: [], filterModel: { a: {} } }
    expect(normalizeLegacyEmptySortGridUiState(legacy)).toEqual({ columnState: [{ colId: 'a', width: 80 }], filterModel: { a: {} } })
    expect(legacy.columnState[0].sort).toBe('asc') // the stored snapshot itself is not changed
  })

  it.each([
    ['version 2', snapshot()],
    ['a non-empty sort list', { ...snapshot(), version: undefined, sortModel: [{ colId: 'a', sort: 'asc' }] }],
    ['no sort list', { ...snapshot(), version: undefined, sortModel: undefined as unknown as unknown[] }],
  ])('keeps a snapshot with %s unchanged', (_name, s) => {
    expect(normalizeLegacyEmptySortGridUiState(s)).toBe(s)
  })

  it('passes nothing through', () => {
    expect(normalizeLegacyEmptySortGridUiState(null)).toBeNull()
    expect(normalizeLegacyEmptySortGridUiState(undefined)).toBeUndefined()
  })
})

describe('layout listeners and panel persistence', () => {
  it('reports layout changes until detached, and detaching a destroyed grid does nothing', () => {
    const grid = fakeGrid()
    const onChange = vi.fn()
    const detach = registerGridUiListeners(grid.api, onChange)
    grid.fire('columnResized')
    grid.fire('sortChanged')
    grid.fire('rowClicked')
    expect(onChange).toHaveBeenCalledTimes(2)
    detach()
    expect(grid.listenerCount()).toBe(0)
    const again = registerGridUiListeners(grid.api, onChange)
    grid.destroy()
    expect(() => again()).not.toThrow()
  })

  it('wraps snapshots for the panel state and reads them back', () => {
    const grid = fakeGrid()
    const ref = { value: grid.api as GridApi | null }
    const config = buildGridUiPersistenceConfig(ref)
    expect(config.autoRestore).toBe(false)
    const state = config.toPanelUiState(config.getState())
    expect(state).toEqual({ type: config.uiType, view: expect.objectContaining({ version: 2 }) })
    expect(config.fromPanelUiState(state)).toBe(state!.view)
    expect(config.fromPanelUiState(null)).toBeNull()
    expect(config.toPanelUiState(null)).toBeNull()
    expect(config.toPanelUiState(undefined)).toBeUndefined()
    ref.value = null
    expect(config.getState()).toBeUndefined()
  })
})

describe('waiting for a column refresh', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('resolves after the grid reports new columns and a frame, and lets go of its listeners', async () => {
    const grid = fakeGrid()
    let done = false
    void waitForGridColumnRefresh(grid.api).then(() => (done = true))
    grid.fire('displayedColumnsChanged')
    expect(grid.listenerCount()).toBe(0)
    await vi.advanceTimersToNextTimerAsync()
    expect(done).toBe(true)
  })

  it('falls back after 150 ms when the grid reports nothing', async () => {
    const grid = fakeGrid()
    let done = false
    void waitForGridColumnRefresh(grid.api).then(() => (done = true))
    await vi.advanceTimersByTimeAsync(149)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(50)
    expect(done).toBe(true)
  })

  it('resolves at once for a destroyed grid', async () => {
    const grid = fakeGrid()
    grid.destroy()
    await expect(waitForGridColumnRefresh(grid.api)).resolves.toBeUndefined()
  })
})
