// The ladder's controller: the latest depth record and the rows built from it, the working
// orders drawn on them, the modes of the footer and the centring, kept in the grid in place
// when only cells change. The ladder never moves under the trader's pointer: centring waits
// until the pointer leaves it.
import { nextTick, onBeforeUnmount, onMounted, ref, shallowRef, watch, type Ref } from 'vue'
import type { CellClassParams, ColDef, GridApi, IRowNode, SuppressKeyboardEventParams } from 'ag-grid-community'
import type { MarketDataSourceIdDto } from '@/api/types'
import type { MarketDataDomPrice, MarketDataPrice, Order } from '@/shared/events.generated'
import { MarketDataDomPriceService } from '@/services/marketDataServices'
import { useMarketDataStore } from '@/stores/marketData'
import { useOrdersStore } from '@/stores/orders'
import { useProductStore } from '@/stores/products'
import { formatTickAlignedPrice } from '@/utils/format'
import {
  aggregateDomTick,
  bandOf,
  buildDomRowId,
  buildPriceRow,
  buildRowsFromAggregated,
  centringAnchor,
  isNonZeroPrice,
  isApproxEqual,
  lastPriceMove,
  ladderRowHeight,
  nearestRowIndex,
  priceMarkOf,
  rowBadgesDiffer,
  rowCellsDiffer,
  sameRowIds,
  shouldCentre,
  type AggregatedDom,
  type DisplayMode,
  type DomRow,
  type LadderType,
  type PriceMark,
} from './domLadderData'
import { WorkingOrdersByPrice } from './domWorkingOrders'
import { DomSideCell, type DomCellContext } from './domCells'
import { FlashCell } from '@/components/grid/FlashCell'
import { applyFlashClassWith } from '@/components/grid/flashCells'
import { useDomTickSubscription } from './useDomTickSubscription'

const EMPTY_BOOK: AggregatedDom = { prices: [], volumes: new Map(), bestBid: null, bestAsk: null }
const frame = () => new Promise<void>((done) => requestAnimationFrame(() => done()))

export interface DomLadderInputs {
  contractId: Ref<string | null>
  visible: Ref<boolean>
  source: Ref<MarketDataSourceIdDto>
  /** Column headers in the page's language. */
  headers: () => { bids: string; price: string; asks: string }
}

export function useDomLadder(inputs: DomLadderInputs) {
  const prices = useMarketDataStore()
  const orders = useOrdersStore()
  const products = useProductStore()
  const gridApi = shallowRef<GridApi<DomRow> | null>(null)
  const loading = ref(true)
  const ladderType = ref<LadderType>('dom')
  const displayMode = ref<DisplayMode>('centered')
  const rowHeight = ref(ladderRowHeight(0))
  const working = new WorkingOrdersByPrice()
  let latest: MarketDataDomPrice | null = null
  let rows: DomRow[] = []
  let aggregated: AggregatedDom = EMPTY_BOOK
  let centredOnce = false
  let dragging = false
  let rebuildAfterDrag = false
  let knownOrders: unknown = null
  let centreTarget: number | null = null
  let pointerOver = false
  /** A centring asked for while the pointer was over the ladder, done once it leaves. */
  let heldCentre: number | null = null
  let refreshFrame: number | null = null
  let lastPrice: number | null = null

  const contract = () => inputs.contractId.value ?? ''
  const priceRecord = (): MarketDataPrice | undefined => (contract() ? prices.getBySymbol(contract()) : undefined)
  const liveApi = () => (gridApi.value && !gridApi.value.isDestroyed() ? gridApi.value : null)
  const rowInputs = () => ({ contractId: contract(), price: priceRecord(), working: working.byPrice, workingVersion: working.version })

  const cellContext: DomCellContext = {
    findOrder(key: string): Order | undefined {
      const map = orders.ordersById
      const order = (map.get(key) ?? map.get(`order_id:${key}`))?.order
      return order && order.contract_id?.trim() === contract() ? order : undefined
    },
    rowHeight: () => rowHeight.value,
  }

  function priceText(row: DomRow): string {
    if (!Number.isFinite(row.price)) return ''
    const text = formatTickAlignedPrice(row.price, products.resolvePriceDecimals(contract()))
    return row.last_size === null ? text : `${text} | ${row.last_size}`
  }

  // Class rules, not a class function: the grid applies rules again on every refresh.
  const markedAs = (mark: PriceMark) => (params: CellClassParams<DomRow>) => priceMarkOf(params.data?.price ?? Number.NaN, priceRecord()) === mark
  const MARK_RULES = Object.fromEntries((['last', 'high', 'open', 'low'] as const).map((mark) => [`dom-mark--${mark}`, markedAs(mark)]))
  const bandRule = (column: 'buy' | 'sell', band: 'bid' | 'offer') => (params: CellClassParams<DomRow>) =>
    bandOf(column, params.data?.price ?? Number.NaN, aggregated, ladderType.value) === band
  const sideRules = (column: 'buy' | 'sell') => ({ ...MARK_RULES, [`dom-band--${column === 'buy' ? 'bid' : 'offer'}`]: bandRule(column, column === 'buy' ? 'bid' : 'offer') })

  /** Tab on a cell with a badge moves into the badge instead of out of the ladder. */
  const tabIntoBadge = ({ event, api, node, column }: SuppressKeyboardEventParams<DomRow>): boolean => {
    if (event.key !== 'Tab' || event.shiftKey || event.type !== 'keydown') return false
    const [cell] = api.getCellRendererInstances({ rowNodes: [node], columns: [column] })
    if (!(cell instanceof DomSideCell) || !cell.focusBadge()) return false
    event.preventDefault()
    return true
  }

  const side = (field: 'buy' | 'sell', headerName: string): ColDef<DomRow> => ({
    field,
    colId: field,
    headerName,
    cellRenderer: DomSideCell,
    cellRendererParams: { side: field },
    cellClassRules: sideRules(field),
    suppressKeyboardEvent: tabIntoBadge,
  })
  const columnDefs = (): ColDef<DomRow>[] => {
    const h = inputs.headers()
    return [
      side('buy', h.bids),
      { field: 'price', colId: 'price', headerName: h.price, valueFormatter: (p) => (p.data ? priceText(p.data) : ''), cellRenderer: FlashCell, cellClass: 'dom-price', cellClassRules: MARK_RULES },
      side('sell', h.asks),
    ]
  }

  /** Centres on a price once the grid has drawn: into view, then to the middle on the next frame. */
  async function centreOn(price: number): Promise<void> {
    if (pointerOver) return void (heldCentre = price)
    const waiting = centreTarget !== null
    centreTarget = price
    if (waiting) return
    await nextTick()
    await frame()
    const api = liveApi()
    const target = centreTarget
    centreTarget = null
    if (!api || target === null) return
    if (pointerOver) return void (heldCentre ??= target)
    const index = nearestRowIndex(rows, target)
    if (index < 0) return
    api.ensureIndexVisible(index)
    await frame()
    if (pointerOver) return void (heldCentre ??= target)
    if (!api.isDestroyed()) api.ensureIndexVisible(index, 'middle')
    centredOnce = true
  }

  /** Badge cells drawn again: the grid refreshes a cell by itself only when its volume changed. */
  function redrawBadges(changed: readonly DomRow[]): void {
    const api = liveApi()
    const rowNodes = changed.map((row) => api?.getRowNode(row.id)).filter((node): node is IRowNode<DomRow> => !!node)
    if (api && rowNodes.length > 0) api.refreshCells({ rowNodes, columns: ['buy', 'sell'], force: true })
  }

  /** New rows into the grid: changed cells in place when the rows are the same prices, else the whole set. */
  function showRows(next: DomRow[], bestMoved: boolean): void {
    const api = liveApi()
    if (api && sameRowIds(rows, next)) {
      const update = next.filter((row, i) => rowCellsDiffer(rows[i], row))
      const relabelled = next.filter((row, i) => rowBadgesDiffer(rows[i], row))
      rows = next
      if (update.length > 0) api.applyTransactionAsync({ update }, () => redrawBadges(relabelled))
      if (bestMoved) api.refreshCells({ columns: ['buy', 'sell'] })
      return
    }
    rows = next
    api?.setGridOption('rowData', rows)
  }

  function rebuild(): void {
    const before = aggregated
    if (!latest) {
      aggregated = EMPTY_BOOK
      showRows(contract() ? buildRowsFromAggregated(aggregated, rowInputs()) : [], false)
      return
    }
    const price = priceRecord()
    aggregated = aggregateDomTick(latest, price, working.byPrice.keys(), ladderType.value)
    showRows(buildRowsFromAggregated(aggregated, rowInputs()), before.bestBid !== aggregated.bestBid || before.bestAsk !== aggregated.bestAsk)
    const anchor = centringAnchor(aggregated, price)
    if (anchor !== null && shouldCentre(displayMode.value, centredOnce)) void centreOn(anchor)
  }

  function onDepth(record: MarketDataDomPrice): void {
    latest = record
    loading.value = false
    if (dragging) rebuildAfterDrag = true
    else rebuild()
  }

  /** The last-trade row's price flashes when the last price rose or fell. */
  function flashLastPrice(move: 'up' | 'down' | null, last: number): void {
    const api = liveApi()
    const row = move ? rows.find((r) => isApproxEqual(r.price, last)) : undefined
    const node = row && api?.getRowNode(row.id)
    if (!node) return
    for (const cell of api!.getCellRendererInstances({ rowNodes: [node], columns: ['price'] })) {
      if (cell instanceof FlashCell) applyFlashClassWith(cell.getGui(), move, { up: 'flash-up', down: 'flash-down' })
    }
  }

  function onPrice(record: MarketDataPrice): void {
    flashLastPrice(lastPriceMove(lastPrice, record.last_price), record.last_price)
    lastPrice = record.last_price
    if (refreshFrame === null) {
      refreshFrame = requestAnimationFrame(() => {
        refreshFrame = null
        liveApi()?.refreshCells({ columns: ['buy', 'price', 'sell'] })
      })
    }
    if (displayMode.value === 'centered' && rows.length > 0 && isNonZeroPrice(record.last_price)) void centreOn(record.last_price)
  }

  useDomTickSubscription(inputs.contractId, inputs.visible, inputs.source, onDepth, onPrice)

  let snapshotRun = 0
  async function loadSnapshot(): Promise<void> {
    const run = ++snapshotRun
    const id = contract()
    try {
      const record = id ? await MarketDataDomPriceService.snapshot(id) : null
      if (run !== snapshotRun) return
      if (record && record.contract_id === id && !latest) latest = record
    } catch (failure) {
      console.warn('[DomLadder] depth snapshot failed', failure)
    } finally {
      if (run === snapshotRun) {
        loading.value = false
        rebuild()
      }
    }
  }

  /** Working orders: a full rebuild at start and on a new order set, then batch by batch, redrawing only the touched prices. */
  function rebuildWorking(): void {
    knownOrders = orders.ordersById
    working.rebuild(orders.ordersById.values(), contract())
    if (!dragging) rebuild()
  }

  function refreshWorkingPrices(touched: Set<number>): void {
    const api = liveApi()
    if (!api || touched.size === 0) return
    if (dragging) return void (rebuildAfterDrag = true)
    const update: DomRow[] = []
    for (const price of touched) {
      const node: IRowNode<DomRow> | undefined = api.getRowNode(buildDomRowId(price))
      const row = buildPriceRow(price, aggregated, rowInputs())
      if (node) {
        const at = rows.indexOf(node.data!)
        if (at >= 0) rows[at] = row
        update.push(row)
      } else if (working.byPrice.has(price)) {
        const at = rows.findIndex((r) => !(r.price > price))
        const index = at < 0 ? rows.length : at
        rows.splice(index, 0, row)
        api.applyTransaction({ add: [row], addIndex: index })
      }
    }
    if (update.length > 0) {
      api.applyTransaction({ update })
      redrawBadges(update)
    }
  }

  watch(
    () => orders.lastBatchDeltas,
    (deltas) => {
      if (orders.ordersById !== knownOrders) return rebuildWorking()
      refreshWorkingPrices(working.apply(deltas))
    },
  )
  watch(inputs.contractId, () => {
    centredOnce = false
    lastPrice = null
    loading.value = !!contract()
    latest = null
    rebuildWorking()
    if (contract()) void loadSnapshot()
    else loading.value = false
  })

  function resetView(change?: () => void): void {
    change?.()
    centredOnce = false
    rebuild()
  }

  onMounted(() => {
    void orders
      .ensureStarted()
      .then(rebuildWorking)
      .catch((failure) => console.warn('[DomLadder] order store did not start', failure))
    if (contract()) void loadSnapshot()
    else loading.value = false
  })
  onBeforeUnmount(() => {
    if (refreshFrame !== null) cancelAnimationFrame(refreshFrame)
  })

  return {
    gridApi,
    loading,
    ladderType,
    displayMode,
    rowHeight,
    cellContext,
    columnDefs,
    rows: () => rows,
    best: () => aggregated,
    setLadderType: (type: LadderType) => resetView(() => (ladderType.value = type)),
    setDisplayMode: (mode: DisplayMode) => resetView(() => (displayMode.value = mode)),
    reset: () => resetView(),
    onGridReady(api: GridApi<DomRow>) {
      gridApi.value = api
      api.setGridOption('rowData', rows)
    },
    resize(height: number) {
      const next = ladderRowHeight(height)
      if (next === rowHeight.value) return
      rowHeight.value = next
      liveApi()?.resetRowHeights()
    },
    pointerEntered: () => void (pointerOver = true),
    pointerLeft() {
      pointerOver = false
      const held = heldCentre
      heldCentre = null
      if (held !== null) void centreOn(held)
    },
    dragStarted: () => void (dragging = true),
    dragEnded() {
      dragging = false
      if (rebuildAfterDrag) {
        rebuildAfterDrag = false
        rebuild()
      }
    },
  }
}
