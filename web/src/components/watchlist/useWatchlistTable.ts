// The watchlist panel's controller: its rows (saved per panel), their live prices from the
// page's price store, the symbols it holds under its window source while visible, the
// selection it publishes to its layout, and the depth windows it opens.
import { computed, onBeforeUnmount, onMounted, shallowRef, watch } from 'vue'
import type { GridApi } from 'ag-grid-community'
import { useI18n } from 'vue-i18n'
import { getWindowLabel } from '@/api/page'
import { buildMarketDataSource, MarketDataPriceService } from '@/services/marketDataServices'
import { openSinglePanelDockviewPopup } from '@/services/windowService'
import { useMarketDataStore } from '@/stores/marketData'
import { useProductStore } from '@/stores/products'
import type { MarketDataPrice } from '@/shared/events.generated'
import { useTableDataStore, type TableDataPersisted } from '@/panels/tableDataStore'
import { usePanelUiPersistence, useTableDataPersistence } from '@/panels/panelPersistence'
import type { PanelDataState } from '@/panels/panelStateStore'
import { useDockviewInstrumentStore } from '@/panels/instrumentStores'
import { useDockviewPanelVisibility, useResolvedPanelScope, type DockviewPanelProps } from '@/panels/panelScope'
import { buildGridUiPersistenceConfig, registerGridUiListeners } from '@/components/grid/gridUiState'
import { formatInstrumentContractLabel } from '@/components/instruments/instrumentLabels'
import {
  applyPriceRecord,
  createWatchlistRow,
  mergePriceRecord,
  restoreWatchlistRow,
  saveWatchlistRow,
  type SavedWatchlistRow,
  type WatchlistRowWithId,
} from './watchlistRows'
import { WatchlistSubscriptions } from './watchlistSubscriptions'
import { depthTargets, depthWindowLabels, MARKET_DEPTH_LAYOUT_KEY, MARKET_DEPTH_PANEL, MARKET_DEPTH_WINDOW } from './watchlistDepth'

export const WATCHLIST_PANEL_FALLBACK_ID = 'watchlist'
const SAVED_ROWS_TYPE = 'watchlist'

export const createWatchlistStore = () => useTableDataStore<WatchlistRowWithId, SavedWatchlistRow>(restoreWatchlistRow, saveWatchlistRow)

/** The rows of a saved data state, or null when it holds none of ours. */
export function savedWatchlistRows(data: PanelDataState | null): TableDataPersisted<SavedWatchlistRow> | null {
  const entry = data?.rows?.find((row) => row?.type === SAVED_ROWS_TYPE)
  const payload = entry?.payload as TableDataPersisted<SavedWatchlistRow> | undefined
  return payload && Array.isArray(payload.order) && payload.rows && typeof payload.rows === 'object' ? payload : null
}

export function useWatchlistTable(props: DockviewPanelProps) {
  const { t } = useI18n()
  const prices = useMarketDataStore()
  const products = useProductStore()
  const layoutSelection = useDockviewInstrumentStore()
  const store = createWatchlistStore()
  const scope = useResolvedPanelScope(props, WATCHLIST_PANEL_FALLBACK_ID)
  const { isVisible } = useDockviewPanelVisibility(props)
  const windowLabel = getWindowLabel()

  const gridApi = shallowRef<GridApi<WatchlistRowWithId> | null>(null)
  const rowData = shallowRef<WatchlistRowWithId[]>([])
  /** Positions in the shown rows by symbol, for handing a batch's records to their rows. */
  let positionsBySymbol = new Map<string, number[]>()
  let restored = false
  let pendingAdditions: string[] = []
  let lastPublished: string | null = null
  let lastPickerValue: string | null = null

  const source = computed(() =>
    buildMarketDataSource('window', windowLabel, scope.context.dockviewKey ?? '', scope.context.panelId || WATCHLIST_PANEL_FALLBACK_ID),
  )
  const sourceReady = computed(() => !!(source.value.source.trim() && source.value.primaryId?.trim() && source.value.subId?.trim()))
  const subscriptions = new WatchlistSubscriptions({
    subscribe: (symbols) => MarketDataPriceService.subscribeSymbols(source.value, symbols),
    unsubscribe: (symbols) => MarketDataPriceService.unsubscribeSymbols(source.value, symbols),
    setVisibility: (visible) => MarketDataPriceService.setVisibility(source.value, visible),
  })

  const orderedRows = (): WatchlistRowWithId[] =>
    store.order.value.map((id) => store.rowsMap.value.get(id)).filter((row): row is WatchlistRowWithId => !!row)

  const withPrice = (row: WatchlistRowWithId): WatchlistRowWithId => {
    const decimals = row.symbol ? products.resolvePriceDecimals(row.symbol) : null
    const record = row.symbol ? prices.getBySymbol(row.symbol) : undefined
    const base = { ...row, tickDecimals: decimals }
    return record ? mergePriceRecord(base, record) : base
  }

  /** Rebuilds the shown rows from the row store and the price store's last records. */
  function rebuild(): void {
    const rows = orderedRows().map(withPrice)
    const bySymbol = new Map<string, number[]>()
    rows.forEach((row, at) => {
      if (row.symbol) bySymbol.set(row.symbol, [...(bySymbol.get(row.symbol) ?? []), at])
    })
    positionsBySymbol = bySymbol
    rowData.value = rows
  }

  function rowsChanged(save = true): void {
    rebuild()
    subscriptions.rowsChanged(rowData.value)
    if (save) data.queueSave()
  }

  /** One batch of the price store: rows of its contracts merge their record and redraw in place. */
  function applyBatch(batch: Record<string, MarketDataPrice>): void {
    const api = gridApi.value
    if (!isVisible.value || rowData.value.length === 0 || !api || api.isDestroyed()) return
    // The shown rows change in place: the grid compares cell values, not row objects, and a new
    // row per tick would only leave the page's garbage collector more to copy and sweep.
    const shown = rowData.value
    const update: WatchlistRowWithId[] = []
    for (const symbol in batch) {
      for (const at of positionsBySymbol.get(symbol) ?? []) {
        applyPriceRecord(shown[at], batch[symbol])
        update.push(shown[at])
      }
    }
    if (update.length === 0) return
    api.applyTransaction({ update })
  }

  function restoreRows(data: PanelDataState | null): void {
    store.loadPersisted(savedWatchlistRows(data))
    restored = true
    subscriptions.setRestored(true)
    const waiting = pendingAdditions
    pendingAdditions = []
    for (const symbol of waiting) store.addRow(createWatchlistRow(symbol))
    rowsChanged(waiting.length > 0)
  }

  const persistenceContext = computed(() => ({
    windowLabel,
    dockviewKey: scope.context.dockviewKey,
    panelId: scope.context.panelId,
    componentName: scope.context.componentName,
  }))
  const data = useTableDataPersistence({
    context: persistenceContext,
    serialize: () => ({ rows: [{ type: SAVED_ROWS_TYPE, payload: store.toJSON() }] }),
    restore: restoreRows,
  })
  const ui = usePanelUiPersistence({ context: persistenceContext, ...buildGridUiPersistenceConfig(gridApi) })

  watch(
    () => [scope.context.panelId, scope.context.dockviewKey, scope.context.componentName],
    () => {
      pendingAdditions = []
      restored = false
      subscriptions.setRestored(false)
    },
  )
  watch([isVisible, sourceReady], ([visible, ready]) => subscriptions.viewChanged(visible, ready), { immediate: true })
  watch(
    () => products.tickMetadataRevision,
    () => {
      const changed = rowData.value.filter((row) => row.tickDecimals !== (row.symbol ? products.resolvePriceDecimals(row.symbol) : null))
      if (changed.length === 0) return
      rebuild()
      const ids = new Set(changed.map((row) => row.id))
      gridApi.value?.applyTransaction({ update: rowData.value.filter((row) => ids.has(row.id)) })
    },
  )

  let stopBatches: (() => void) | null = null
  let detachGridListeners: (() => void) | null = null
  onMounted(() => {
    stopBatches = prices.subscribeBatch(applyBatch)
    void prices.ensureStarted().catch((failure) => console.warn('[Watchlist] price store did not start', failure))
  })
  onBeforeUnmount(() => {
    subscriptions.unmounted()
    stopBatches?.()
    detachGridListeners?.()
  })

  /** Confirmed picker values: each trimmed, non-blank one becomes a new row at the end. */
  function addSymbols(values: readonly unknown[]): void {
    const symbols = values.map((v) => (typeof v === 'string' ? v.trim() : '')).filter((s) => s !== '')
    if (symbols.length === 0) return
    lastPickerValue = symbols[symbols.length - 1]
    publish(lastPickerValue)
    if (!restored) {
      pendingAdditions.push(...symbols)
      return
    }
    for (const symbol of symbols) store.addRow(createWatchlistRow(symbol))
    rowsChanged()
  }

  function addBlankRow(index?: number): void {
    const row = store.addRow(createWatchlistRow(''))
    if (index !== undefined && index >= 0 && index < store.order.value.length - 1) {
      const order = store.order.value.filter((id) => id !== row.id)
      order.splice(index, 0, row.id)
      store.order.value = order
    }
    rowsChanged()
  }

  function removeRows(rows: WatchlistRowWithId | WatchlistRowWithId[]): void {
    for (const row of Array.isArray(rows) ? rows : [rows]) store.removeById(row.id)
    rowsChanged()
  }

  function reorderRows(rows: WatchlistRowWithId[]): void {
    store.order.value = rows.map((row) => row.id).filter((id) => store.rowsMap.value.has(id))
    rowsChanged()
  }

  function publish(symbol: string): void {
    lastPublished = symbol
    if (scope.context.dockviewKey) layoutSelection.setSelectedInstrument({ windowLabel, dockviewKey: scope.context.dockviewKey }, symbol)
  }

  function onRowClick(row: WatchlistRowWithId): void {
    if (row.symbol.trim()) publish(row.symbol.trim())
  }

  function onSelectionChanged(): void {
    const api = gridApi.value
    store.selectedRowIds.value = api && !api.isDestroyed() ? api.getSelectedRows().map((row) => row.id) : []
  }

  function onGridReady(api: GridApi<WatchlistRowWithId>): void {
    gridApi.value = api
    detachGridListeners?.()
    detachGridListeners = registerGridUiListeners(api, ui.queueSave)
    api.addEventListener('selectionChanged', onSelectionChanged)
    void ui.restoreFromCache()
  }

  /** Opens one depth window per target contract, one after the other. */
  async function openMarketDepth(): Promise<void> {
    const selected = store.selectedRowIds.value.map((id) => store.rowsMap.value.get(id)?.symbol ?? '')
    const targets: (string | null)[] = depthTargets(selected, lastPublished, lastPickerValue)
    if (targets.length === 0) targets.push(null)
    const labels = depthWindowLabels(targets.length, Date.now())
    for (const [i, contract] of targets.entries()) {
      const title = contract
        ? t('watchlistPanel.marketDepthTitleWithInstrument', { instrument: formatInstrumentContractLabel(contract) })
        : t('watchlistPanel.marketDepthTitle')
      await openSinglePanelDockviewPopup({
        label: labels[i],
        title,
        layoutKey: MARKET_DEPTH_LAYOUT_KEY,
        ...MARKET_DEPTH_WINDOW,
        panel: { ...MARKET_DEPTH_PANEL, title, params: contract ? { contractId: contract } : {} },
      }).catch((failure: unknown) => console.warn('[Watchlist] failed to open market depth', failure))
    }
  }

  return {
    rowData,
    gridApi,
    isVisible,
    addSymbols,
    addBlankRow,
    removeRows,
    reorderRows,
    onRowClick,
    onGridReady,
    openMarketDepth,
  }
}
