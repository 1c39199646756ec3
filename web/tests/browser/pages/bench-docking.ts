// The docking screen with a 30-panel layout in 6 groups, one of them a 2,000-row grid fed
// with price ticks. window.benchDocking restores the layout, then counts the layout saves
// and long main-thread tasks while the harness drags a panel around.
import { createApp, defineComponent, h, ref } from 'vue'
import { createPinia } from 'pinia'
import naive, { NNotificationProvider } from 'naive-ui'
import type { ColDef, GridApi } from 'ag-grid-community'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import { setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import { registerDockingComponents } from '@/dockview/registerComponents'
import { PANEL_READY_ATTRIBUTE, withReadyMark } from '@/dockview/panelReadyMark'
import DockviewRoot from '@/dockview/DockviewRoot.vue'
import BaseDataGrid from '@/components/grid/BaseDataGrid.vue'

const GROUPS = 6
const PANELS_PER_GROUP = 5
const KINDS = ['orders', 'trades', 'positions', 'dompanel', 'options', 'auditevents']
const ROWS = 2000
/** A restore still unfinished after this is reported as failed rather than waited on. */
const RESTORE_LIMIT_MS = 30_000

function benchLayout() {
  const groups = Array.from({ length: GROUPS }, (_, g) => ({
    type: 'leaf',
    size: 1400 / 3,
    data: { id: `g${g}`, views: Array.from({ length: PANELS_PER_GROUP }, (_, p) => `p${g}-${p}`), activeView: `p${g}-0` },
  }))
  const panels = Object.fromEntries(
    groups.flatMap((group, g) =>
      group.data.views.map((id, p) => [id, { id, contentComponent: g === 0 && p === 0 ? 'watchlist' : KINDS[g], tabComponent: 'EditableTab', title: id }]),
    ),
  )
  const row = (data: unknown[]) => ({ type: 'branch', size: 450, data })
  return {
    grid: { root: { type: 'branch', size: 900, data: [row(groups.slice(0, 3)), row(groups.slice(3))] }, width: 1400, height: 900, orientation: 'VERTICAL' },
    panels,
    activeGroup: 'g0',
  }
}

const shell = createMockShell()
const saves: number[] = []
shell.handle('get_window_dockview_layout_for_key', () => ({ bench: benchLayout() }))
shell.handle('update_dockview_layout', () => void saves.push(performance.now()))
for (const cmd of ['update_panel_ui_state', 'update_panel_data_state', 'get_current_window_panel_state']) shell.handle(cmd, () => null)
// The orders, trades and positions panels start from empty snapshots.
shell.handle('order_snapshot', () => ({ lastSeq: 0, orders: [] }))
shell.handle('trade_fill_snapshot', () => ({ lastSeq: 0, fills: [], normalizationUpdates: [] }))
shell.handle('trader_position_snapshot', () => ({ positions: [] }))
shell.handle('order_alert_snapshot', () => ({ lastSeq: 0, alerts: [] }))
installShell(shell)
setSessionWorkspaceId('bench')

interface Row {
  id: string
  bid: number
  ask: number
  last: number
}
let gridApi: GridApi<Row> | null = null
const rows: Row[] = Array.from({ length: ROWS }, (_, i) => ({ id: `C${i}`, bid: 100, ask: 100.25, last: 100.125 }))
const columnDefs: ColDef<Row>[] = [
  { field: 'id', headerName: 'Contract' },
  { field: 'bid', headerName: 'Bid', cellRenderer: 'FlashCell' },
  { field: 'ask', headerName: 'Ask', cellRenderer: 'FlashCell' },
  { field: 'last', headerName: 'Last', cellRenderer: 'FlashCell' },
]
const TickingGrid = defineComponent({
  props: { params: { type: Object, required: false } },
  setup: () => () =>
    h(BaseDataGrid<Row>, { height: '100%', width: '100%', rowData: rows, columnDefs, onGridReady: (api: GridApi<Row>) => (gridApi = api) }),
})

/**
 * Price ticks at `perSecond` over the grid's rows, arriving every 10 ms and applied once per
 * frame, the way the market-data stream hands its coalesced batches to a grid.
 */
function startTicking(perSecond: number): () => void {
  const byId = new Map(rows.map((r) => [r.id, r]))
  const waiting = new Map<string, Row>()
  let sent = 0
  let frame = 0
  const started = performance.now()
  const timer = setInterval(() => {
    const due = Math.floor(((performance.now() - started) * perSecond) / 1000)
    for (; sent < due; sent++) {
      const id = `C${(sent * 7919) % ROWS}`
      const price = 100 + Math.sin(sent) * 5
      const next = { ...byId.get(id)!, bid: price, ask: price + 0.25, last: price + 0.125 }
      byId.set(id, next)
      waiting.set(id, next)
    }
  }, 10)
  const apply = () => {
    if (waiting.size) gridApi?.applyTransaction({ update: [...waiting.values()] })
    waiting.clear()
    frame = requestAnimationFrame(apply)
  }
  frame = requestAnimationFrame(apply)
  return () => {
    clearInterval(timer)
    cancelAnimationFrame(frame)
  }
}

// With ?static the page restores the floor: the same tabs and visible panels as plain
// elements, with no docking screen.
const staticFloor = location.search.includes('static')
const mounted = ref(false)
if (!staticFloor) {
  const app = createApp({
    render: () => h(NNotificationProvider, null, { default: () => (mounted.value ? h(DockviewRoot, { dockviewKey: 'bench', defaultPanels: [] }) : null) }),
  })
  app.use(createPinia()).use(i18n).use(naive)
  registerDockingComponents(app)
  // With ?nogrid the layout holds the program's own screens only; else one is a ticking grid.
  if (!location.search.includes('nogrid')) app.component('watchlist', withReadyMark('watchlist', TickingGrid))
  app.mount('#app')
}
installDesignTokens()

const nextPaint = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)))

/** The floor of a restore: each group's five tabs and its active panel as plain elements. */
function buildStaticLayout(): void {
  const root = document.getElementById('app')!
  root.style.cssText = 'display: grid; grid-template: repeat(2, 1fr) / repeat(3, 1fr); width: 1400px; height: 900px'
  for (let g = 0; g < GROUPS; g++) {
    const tabs = document.createElement('div')
    tabs.style.display = 'flex'
    for (let p = 0; p < PANELS_PER_GROUP; p++) {
      const tab = document.createElement('div')
      tab.className = 'dv-tab'
      tab.textContent = `p${g}-${p}`
      tabs.append(tab)
    }
    const panel = document.createElement('div')
    panel.setAttribute(PANEL_READY_ATTRIBUTE, '')
    panel.textContent = KINDS[g]
    const group = document.createElement('div')
    group.className = 'dv-groupview'
    group.append(tabs, panel)
    root.append(group)
  }
}

async function restore(): Promise<number> {
  const started = performance.now()
  if (staticFloor) buildStaticLayout()
  else mounted.value = true
  const expectedTabs = GROUPS * PANELS_PER_GROUP
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r))
    const tabs = document.querySelectorAll('.dv-tab').length
    const shown = document.querySelectorAll(`.dv-groupview [${PANEL_READY_ATTRIBUTE}]`).length
    if (tabs === expectedTabs && shown === GROUPS) break
    if (performance.now() - started > RESTORE_LIMIT_MS)
      throw new Error(`the layout was not restored in ${RESTORE_LIMIT_MS} ms: ${tabs} of ${expectedTabs} tabs, ${shown} of ${GROUPS} panels ready`)
  }
  await nextPaint()
  return performance.now() - started
}

let stopTicking: (() => void) | null = null
let longestTask = 0
let longTasks = 0
let observer: PerformanceObserver | null = null

function startDragPhase(perSecond: number): void {
  saves.length = 0
  longestTask = 0
  longTasks = 0
  observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      longTasks++
      longestTask = Math.max(longestTask, entry.duration)
    }
  })
  observer.observe({ type: 'longtask', buffered: false })
  stopTicking = startTicking(perSecond)
}

async function endDragPhase() {
  await new Promise((r) => setTimeout(r, 600)) // the trailing save of the last drag
  stopTicking?.()
  observer?.disconnect()
  const gaps = saves.slice(1).map((at, i) => at - saves[i])
  return { saves: saves.length, shortestSaveGapMs: gaps.length ? Math.min(...gaps) : null, longestTaskMs: longestTask, longTasks }
}

Object.assign(window, { benchDocking: { restore, startDragPhase, endDragPhase } })
