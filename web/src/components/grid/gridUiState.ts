// The persisted form of a table's layout (columns, sorting, filters) and its restore.
import type { ColDef, ColGroupDef, ColumnState, FilterModel, GridApi } from 'ag-grid-community'

export const GRID_UI_STATE_VERSION = 2
/** Marks a grid snapshot inside a panel's state; written, never checked on reading. */
export const GRID_UI_STATE_TYPE = 'base-data-grid'

export interface GridUiSnapshot {
  version?: number
  columnState: ColumnState[]
  sortModel: unknown[]
  filterModel: FilterModel
}

export interface GridUiStateOptions {
  persistFilterModel?: boolean
}

export interface PanelGridUiState {
  type: string
  view: GridUiSnapshot
}

const isLive = (api: GridApi | null | undefined): api is GridApi => !!api && !api.isDestroyed()
const persistsFilters = (options?: GridUiStateOptions) => options?.persistFilterModel !== false

export function collectGridUiState(api: GridApi | null | undefined, options?: GridUiStateOptions): GridUiSnapshot {
  if (!isLive(api)) return { version: GRID_UI_STATE_VERSION, columnState: [], sortModel: [], filterModel: {} }
  return {
    version: GRID_UI_STATE_VERSION,
    columnState: api.getColumnState() ?? [],
    // The grid keeps sorting in the column state; it has no separate sort model.
    sortModel: [],
    filterModel: persistsFilters(options) ? api.getFilterModel() : {},
  }
}

function hasMarriedChildren(defs: readonly (ColDef | ColGroupDef)[] | undefined): boolean {
  return (defs ?? []).some((def) => 'children' in def && (def.marryChildren === true || hasMarriedChildren(def.children)))
}

export function applyGridUiState(
  api: GridApi | null | undefined,
  snapshot: GridUiSnapshot | null | undefined,
  options?: GridUiStateOptions,
): void {
  if (!isLive(api) || !snapshot) return
  if (Array.isArray(snapshot.columnState) && snapshot.columnState.length > 0) {
    // Married groups keep their columns together; reordering would tear them apart.
    api.applyColumnState({ state: snapshot.columnState, applyOrder: !hasMarriedChildren(api.getColumnDefs()) })
  }
  if (persistsFilters(options) && snapshot.filterModel) api.setFilterModel(snapshot.filterModel)
}

/**
 * Snapshots from before version 2 stored an empty sort list beside stale column sorts; they
 * restore without sorting.
 */
export function normalizeLegacyEmptySortGridUiState<S extends GridUiSnapshot | null | undefined>(snapshot: S): S {
  if (!snapshot) return snapshot
  if ((snapshot.version ?? 0) >= GRID_UI_STATE_VERSION) return snapshot
  if (!Array.isArray(snapshot.sortModel) || snapshot.sortModel.length > 0) return snapshot
  const { sortModel: _dropped, ...rest } = snapshot
  return {
    ...rest,
    columnState: (snapshot.columnState ?? []).map(({ sort: _sort, sortIndex: _sortIndex, ...column }) => column),
  } as S
}

const LAYOUT_EVENTS = [
  'columnMoved',
  'columnPinned',
  'columnVisible',
  'columnResized',
  'columnPivotChanged',
  'columnValueChanged',
  'sortChanged',
  'filterChanged',
] as const

export function registerGridUiListeners(api: GridApi | null | undefined, onChange: () => void): () => void {
  if (!isLive(api)) return () => {}
  for (const type of LAYOUT_EVENTS) api.addEventListener(type, onChange)
  return () => {
    if (!isLive(api)) return
    for (const type of LAYOUT_EVENTS) api.removeEventListener(type, onChange)
  }
}

export interface GridUiPersistenceConfig {
  uiType: string
  autoRestore: false
  getState(): GridUiSnapshot | undefined
  applyState(snapshot: GridUiSnapshot | null): void
  fromPanelUiState(state: { view?: unknown } | null | undefined): GridUiSnapshot | null
  toPanelUiState(snapshot: GridUiSnapshot | null | undefined): PanelGridUiState | null | undefined
}

/** What a table hands to the panel-state persistence; the table restores once its grid is ready. */
export function buildGridUiPersistenceConfig(
  apiRef: { readonly value: GridApi | null | undefined },
  options?: GridUiStateOptions,
): GridUiPersistenceConfig {
  return {
    uiType: GRID_UI_STATE_TYPE,
    autoRestore: false,
    getState: () => (isLive(apiRef.value) ? collectGridUiState(apiRef.value, options) : undefined),
    applyState: (snapshot) => {
      if (isLive(apiRef.value)) applyGridUiState(apiRef.value, snapshot, options)
    },
    fromPanelUiState: (state) => (state?.view as GridUiSnapshot | undefined) ?? null,
    toPanelUiState: (snapshot) => {
      if (snapshot === undefined) return undefined
      if (snapshot === null) return null
      return { type: GRID_UI_STATE_TYPE, view: snapshot }
    },
  }
}

const COLUMN_REFRESH_FALLBACK_MS = 150

const nextFrame = (done: () => void) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => done()) : setTimeout(done, 0)

/** Resolves once the grid has laid out new column definitions (or after a short fall-back). */
export function waitForGridColumnRefresh(api: GridApi | null | undefined): Promise<void> {
  if (!isLive(api)) return Promise.resolve()
  return new Promise((resolve) => {
    let settled = false
    const settle = () => {
      if (settled) return
      settled = true
      clearTimeout(fallback)
      if (!api.isDestroyed()) {
        api.removeEventListener('newColumnsLoaded', settle)
        api.removeEventListener('displayedColumnsChanged', settle)
      }
      nextFrame(resolve)
    }
    const fallback = setTimeout(settle, COLUMN_REFRESH_FALLBACK_MS)
    api.addEventListener('newColumnsLoaded', settle)
    api.addEventListener('displayedColumnsChanged', settle)
  })
}
