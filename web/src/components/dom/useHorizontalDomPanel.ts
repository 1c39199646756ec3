// The horizontal depth panel's controller: its rows and level count (saved per panel with the
// grid's layout), the shown rows fed by the page's price and depth stores, and the depth and
// prices it holds under its window source while the trader can see it.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, shallowRef, watch } from 'vue'
import type { GridApi } from 'ag-grid-community'
import { useI18n } from 'vue-i18n'
import { getWindowLabel } from '@/api/page'
import { useWindowShell } from '@/chrome/windowShell'
import { buildMarketDataSource, MarketDataDomPriceService, MarketDataPriceService } from '@/services/marketDataServices'
import { useMarketDataStore } from '@/stores/marketData'
import { useMarketDataDomStore } from '@/stores/marketDataDom'
import { useProductStore } from '@/stores/products'
import { usePanelUiPersistence } from '@/panels/panelPersistence'
import { useDockviewPanelVisibility, useResolvedPanelScope, type DockviewPanelProps } from '@/panels/panelScope'
import { applyGridUiState, collectGridUiState, registerGridUiListeners, waitForGridColumnRefresh, type GridUiSnapshot } from '@/components/grid/gridUiState'
import { formatInstrumentContractLabel } from '@/components/instruments/instrumentLabels'
import { horizontalDomColumnDefs, normalizeHorizontalDomGridState } from './horizontalDomColumns'
import type { CellLook } from './horizontalDomCells'
import {
  createHorizontalDomRow,
  DEFAULT_HORIZONTAL_DOM_LEVELS,
  horizontalDomRow,
  initialContractIds,
  normalizeLevelCount,
  reconcileHorizontalDomRows,
  reorderHorizontalDomRows,
  restoreHorizontalDomRows,
  rowContractIds,
  type HorizontalDomLevelCount,
  type HorizontalDomRow,
  type HorizontalDomSavedRow,
} from './horizontalDomRows'
import { HorizontalDomSubscriptions, type MarketDataChannel } from './horizontalDomSubscriptions'

export const HORIZONTAL_DOM_PANEL_FALLBACK_ID = 'horizontaldom'
export const DEFAULT_HORIZONTAL_DOM_DOCKVIEW_KEY = 'horizontal-dom'
const SAVED_STATE_TYPE = 'horizontal-dom'
/** Decimals of a contract whose tick is not known. */
const FALLBACK_DECIMALS = 4

/** The panel's saved state. */
export interface HorizontalDomSavedState {
  rows: HorizontalDomSavedRow[]
  contractIds: string[]
  levelCount: HorizontalDomLevelCount
  grid: GridUiSnapshot | null
}

const depthChannel: MarketDataChannel = {
  subscribe: MarketDataDomPriceService.subscribeSymbols,
  unsubscribe: MarketDataDomPriceService.unsubscribeSymbols,
  setVisibility: (source, visible) => MarketDataDomPriceService.setVisibility(source, visible),
}
const priceChannel: MarketDataChannel = {
  subscribe: MarketDataPriceService.subscribeSymbols,
  unsubscribe: MarketDataPriceService.unsubscribeSymbols,
  setVisibility: (source, visible) => MarketDataPriceService.setVisibility(source, visible),
}

export function useHorizontalDomPanel(params: DockviewPanelProps, contractIdsProp?: readonly string[]) {
  const { t, locale } = useI18n()
  const prices = useMarketDataStore()
  const books = useMarketDataDomStore()
  const products = useProductStore()
  const shell = useWindowShell()
  const scope = useResolvedPanelScope(params, HORIZONTAL_DOM_PANEL_FALLBACK_ID)
  const { isVisible } = useDockviewPanelVisibility(params)
  const windowLabel = getWindowLabel()

  const rows = shallowRef<HorizontalDomSavedRow[]>([])
  const levelCount = ref<HorizontalDomLevelCount>(DEFAULT_HORIZONTAL_DOM_LEVELS)
  const contractIds = computed(() => rowContractIds(rows.value))
  const rowData = shallowRef<HorizontalDomRow[]>([])
  const gridApi = shallowRef<GridApi<HorizontalDomRow> | null>(null)
  /** Position of each contract's row among the shown rows. */
  let positions = new Map<string, number>()
  /** A saved grid layout waiting for its grid, or for the columns of a new level count. */
  let pendingGrid: GridUiSnapshot | null = null

  // The layout key the panel belongs to is taken once; another key on the shell means the
  // window shows another layout, and the panel lets go of its market data.
  const ownerKey = computed(() => scope.context.dockviewKey ?? DEFAULT_HORIZONTAL_DOM_DOCKVIEW_KEY)
  const effectivelyVisible = computed(() => isVisible.value && (!shell || shell.layoutKey === ownerKey.value))
  const source = computed(() =>
    buildMarketDataSource('window', windowLabel, ownerKey.value, scope.context.panelId || HORIZONTAL_DOM_PANEL_FALLBACK_ID),
  )
  const subscriptions = new HorizontalDomSubscriptions(
    depthChannel,
    priceChannel,
    Promise.all([prices.ensureStarted(), books.ensureStarted()]),
  )

  const liveApi = () => (gridApi.value && !gridApi.value.isDestroyed() ? gridApi.value : null)
  const shownRow = (row: HorizontalDomSavedRow): HorizontalDomRow =>
    row.contractId ? horizontalDomRow(row, prices.getBySymbol(row.contractId) ?? null, books.getBySymbol(row.contractId)) : horizontalDomRow(row, null, null)

  function rebuild(): void {
    // Updates still waiting in the grid carry older records than the rows made here.
    liveApi()?.flushAsyncTransactions()
    const shown = rows.value.map(shownRow)
    positions = new Map(shown.map((row, at) => [row.contractId, at] as const).filter(([id]) => id !== ''))
    rowData.value = shown
  }

  /**
   * A batch of either store: the rows of its contracts take their newest records in place;
   * the grid takes the batches of one short spell together.
   */
  function applyBatch(batch: Record<string, unknown>): void {
    const api = liveApi()
    if (!effectivelyVisible.value || !api) return
    const shown = rowData.value
    const update: HorizontalDomRow[] = []
    for (const id in batch) {
      const at = positions.get(id)
      if (at === undefined) continue
      shown[at] = shownRow(shown[at])
      update.push(shown[at])
    }
    if (update.length > 0) api.applyTransactionAsync({ update })
  }

  function setRows(next: HorizontalDomSavedRow[]): void {
    rows.value = next
    rebuild()
    ui.queueSave()
  }

  // ---- columns, and the saved layout made to fit them
  const look = computed<CellLook>(() => {
    void locale.value
    void products.tickMetadataRevision
    return {
      decimalsOf: (id) => products.resolvePriceDecimals(id) ?? FALLBACK_DECIMALS,
      contractLabel: formatInstrumentContractLabel,
      highLabel: t('horizontalDom.highShort'),
      lowLabel: t('horizontalDom.lowShort'),
    }
  })
  const columnDefs = computed(() => horizontalDomColumnDefs(levelCount.value, t, look.value))
  let applyToken = 0

  /** Applies the waiting layout (or the grid's own) fitted to the level count once the columns are laid out. */
  async function fitGridLayout(): Promise<void> {
    const api = liveApi()
    if (!api) return
    const token = ++applyToken
    await nextTick()
    await waitForGridColumnRefresh(api)
    if (token !== applyToken || api.isDestroyed()) return
    const snapshot = pendingGrid ?? collectGridUiState(api)
    pendingGrid = null
    applyGridUiState(api, normalizeHorizontalDomGridState(snapshot, levelCount.value))
  }

  // New columns (another level count or language) replace the grid's: its layout is kept.
  watch(
    columnDefs,
    () => {
      const api = liveApi()
      if (!api) return
      pendingGrid ??= collectGridUiState(api)
      void fitGridLayout()
    },
    { flush: 'pre' },
  )

  function setLevelCount(value: unknown): void {
    const next = normalizeLevelCount(value)
    if (next === levelCount.value) return
    levelCount.value = next
    ui.queueSave()
  }

  // ---- saved state
  const persistenceContext = computed(() => ({
    windowLabel,
    dockviewKey: scope.context.dockviewKey,
    panelId: scope.context.panelId,
    componentName: scope.context.componentName,
  }))
  const ui = usePanelUiPersistence<HorizontalDomSavedState>({
    context: persistenceContext,
    uiType: SAVED_STATE_TYPE,
    getState: () => ({
      rows: rows.value.map(({ id, contractId }) => ({ id, contractId })),
      contractIds: contractIds.value,
      levelCount: levelCount.value,
      grid: liveApi() ? collectGridUiState(liveApi()) : pendingGrid,
    }),
    applyState: (saved) => {
      const state = (saved ?? {}) as Partial<HorizontalDomSavedState>
      rows.value = restoreHorizontalDomRows(state.rows, state.contractIds, initialContractIds(contractIdsProp, params.params))
      rebuild()
      levelCount.value = normalizeLevelCount(state.levelCount ?? DEFAULT_HORIZONTAL_DOM_LEVELS)
      if (state.grid && Array.isArray(state.grid.columnState)) pendingGrid = state.grid
      void fitGridLayout()
    },
  })

  // ---- subscriptions
  const view = computed(() => ({ visible: effectivelyVisible.value, contracts: contractIds.value, source: source.value }))
  watch(
    () => JSON.stringify(view.value),
    () => void subscriptions.synchronize(view.value),
    { immediate: true },
  )
  // Records that came while hidden are drawn when the panel shows again.
  watch(effectivelyVisible, (visible) => {
    if (visible) rebuild()
  })
  watch(
    () => products.tickMetadataRevision,
    () => liveApi()?.refreshCells({ force: true }),
  )

  let stopBatches: (() => void)[] = []
  let detachGridListeners: (() => void) | null = null
  onMounted(() => {
    stopBatches = [prices.subscribeBatch(applyBatch), books.subscribeBatch(applyBatch)]
  })
  onBeforeUnmount(() => {
    void subscriptions.tearDown()
    for (const stop of stopBatches) stop()
    detachGridListeners?.()
  })

  // ---- what the trader does
  /** Confirmed picker values join the current contracts. */
  function addContracts(picked: readonly string[]): void {
    setRows(reconcileHorizontalDomRows(rows.value, [...contractIds.value, ...picked]))
  }

  function addBlankRow(index?: number): void {
    const next = [...rows.value]
    const at = index !== undefined && index >= 0 && index < next.length ? index : next.length
    next.splice(at, 0, createHorizontalDomRow(''))
    setRows(next)
  }

  function removeRows(removed: HorizontalDomRow | HorizontalDomRow[]): void {
    const ids = new Set((Array.isArray(removed) ? removed : [removed]).map((row) => row.id))
    setRows(rows.value.filter((row) => !ids.has(row.id)))
  }

  function reorderRows(ordered: HorizontalDomRow[]): void {
    setRows(reorderHorizontalDomRows(rows.value, ordered.map((row) => row.id)))
  }

  function onGridReady(api: GridApi<HorizontalDomRow>): void {
    gridApi.value = api
    detachGridListeners?.()
    detachGridListeners = registerGridUiListeners(api, ui.queueSave)
    void fitGridLayout()
  }

  return {
    rowData,
    columnDefs,
    contractIds,
    levelCount,
    effectivelyVisible,
    source,
    subscriptions,
    setLevelCount,
    addContracts,
    addBlankRow,
    removeRows,
    reorderRows,
    onGridReady,
  }
}
