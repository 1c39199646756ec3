// The Spreader Builder over 500 strategy contracts of 4 legs each, answered by a stand-in
// bridge. Each measure runs beside its floor in the same page:
//   window.benchSpreader.panel(runs)    the panel mounted until its first 10 rows are painted, against
//                                       the base grid alone painting the same 500 rows
//   window.benchSpreader.dialog(runs)   the dialog opened on a 12-leg contract until its legs
//                                       are painted, against a bare dialog holding a 12-row
//                                       base grid
//   window.benchSpreader.openDialog()   leaves the 12-leg dialog open for the harness to edit
//   window.benchSpreader.longTasks()    main-thread tasks over 50 ms seen so far
import { createApp, defineComponent, h, type App, type Component } from 'vue'
import { createPinia } from 'pinia'
import { NDialogProvider, NModal, NNotificationProvider } from 'naive-ui'
import type { ColDef } from 'ag-grid-community'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import BaseDataGrid from '@/components/grid/BaseDataGrid.vue'
import SpreaderBuilder from '@/components/strategy/SpreaderBuilder.vue'
import StrategyContractForm from '@/components/strategy/StrategyContractForm.vue'
import { rowsOfList } from '@/components/strategy/strategyRows'
import type { StrategyContract } from '@/shared/events.generated'

const leg = (i: number, mode: number) => ({
  leg_id: i + 1, exchange_name: 'SHFE', contract_name: `p${i % 7}`, contract_date: '202609', side: i % 2, lots_multiplier: 1,
  support_multiplier: 1, mode, safe_depth: mode ? 3 : -1, active_region: mode ? '-1' : '1,2', min_move: 1, tolerance: 0,
  time_al: -1, stop_al: -1, hedge_flag: 1,
})
const contract = (n: number, legs: number): StrategyContract => ({
  contract_name: `SPREAD_${String(n).padStart(4, '0')}`, contract_date: '202609', price_formula: 'p1-p2+p3-p4', tick_size: 0.5,
  min_active_vol: 1, max_vol: '100', leg_contracts: Array.from({ length: legs }, (_, i) => leg(i, i % 2)),
})
const listText = JSON.stringify({ contracts: Array.from({ length: 500 }, (_, n) => contract(n, 4)), st_group: 'BENCH' })
const twelveLegs = contract(9999, 12)
const mappings = {
  strategy_leg_contract_side: { '0': 'Buy', '1': 'Sell' },
  strategy_leg_contract_mode: { '0': 'Active', '1': 'Passive' },
  hedge_flag: { '1': 'Speculation', '2': 'Hedge' },
}
const products = Array.from({ length: 7 }, (_, i) => ({
  exchange_name: 'SHFE', product_name: `p${i}`, tick_size: 1, product_type: 1, option_type: null, underlying_product_name: '',
  contract_multiplier: 10, gtc_enabled: false,
}))

const shell = createMockShell()
shell.handle('strategy_contract_list', () => JSON.parse(listText))
shell.handle('get_metadata_snapshot', () => ({ products, enum_mappings: mappings, revision: 1, loading_complete: true }))
shell.handle('get_contract_list', () => ({ contracts_by_product: {} }))
installShell(shell)
installDesignTokens()

const longTasks: number[] = []
new PerformanceObserver((list) => list.getEntries().forEach((entry) => longTasks.push(entry.duration))).observe({ type: 'longtask', buffered: true })

const host = document.getElementById('app')!
const pinia = createPinia()
const frame = () => new Promise<void>((done) => requestAnimationFrame(() => done()))

/** Mounts `root`, waits for `rows` painted rows under it, returns the time taken and the app. */
async function mountUntilPainted(root: Component, rows: number): Promise<{ ms: number; app: App }> {
  const start = performance.now()
  const app = createApp(root).use(pinia).use(i18n)
  app.mount(host)
  const painted = () => new Set([...document.querySelectorAll('[data-bench-target] .ag-row[row-id]')].map((row) => row.getAttribute('row-id'))).size
  while (painted() < rows) {
    if (performance.now() - start > 10_000) throw new Error(`only ${painted()} of ${rows} rows were painted`)
    await frame()
  }
  await frame()
  return { ms: performance.now() - start, app }
}

const providers = (child: () => ReturnType<typeof h>) =>
  defineComponent(() => () => h(NNotificationProvider, null, () => h(NDialogProvider, null, child)))

const contractColumns: ColDef[] = [
  'contract_name', 'contract_date', 'price_formula', 'tick_size', 'min_active_vol', 'max_vol', 'st_group', 'leg_count',
].map((field) => ({ field, width: 120, sortable: true, filter: true, resizable: true }))
const panelFloor = providers(() =>
  h('div', { 'data-bench-target': '', style: 'height:100vh' }, [
    h(BaseDataGrid, { rowData: rowsOfList(JSON.parse(listText)), columnDefs: contractColumns, gridOptions: { rowSelection: { mode: 'multiRow', checkboxes: true } } }),
  ]),
)
const panel = providers(() => h('div', { 'data-bench-target': '', style: 'height:100vh' }, [h(SpreaderBuilder)]))

const legRows = twelveLegs.leg_contracts.map((l, i) => ({ ...l, id: String(i) }))
const legColumns: ColDef[] = Object.keys(twelveLegs.leg_contracts[0]).map((field) => ({ field, width: 100 }))
const dialog = (body: () => ReturnType<typeof h>) =>
  providers(() => h(NModal, { show: true, preset: 'card', style: { width: 'min(1480px, 96vw)' } }, () => h('div', { 'data-bench-target': '' }, [body()])))
const dialogFloor = dialog(() => h(BaseDataGrid, { rowData: legRows, columnDefs: legColumns, height: '380px' }))
const formDialog = dialog(() => h(StrategyContractForm, { initialValue: twelveLegs, submitLabel: 'Update' }))

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

/** Alternates ours and the floor `runs` times; medians of both. */
async function compare(ours: Component, floor: Component, rows: number, runs: number) {
  const times = { ours: [] as number[], floor: [] as number[] }
  for (let run = 0; run < runs; run++) {
    for (const [name, root] of [['ours', ours], ['floor', floor]] as const) {
      const { ms, app } = await mountUntilPainted(root, rows)
      times[name].push(ms)
      app.unmount()
      await frame()
    }
  }
  return { ours: median(times.ours), floor: median(times.floor) }
}

Object.assign(window, {
  benchSpreader: {
    // the products (with the enumeration mappings) are loaded once, as in a signed-in window
    ready: async () => {
      const { useProductStore } = await import('@/stores/products')
      await useProductStore(pinia).loadProducts()
    },
    panel: (runs: number) => compare(panel, panelFloor, 10, runs),
    dialog: (runs: number) => compare(formDialog, dialogFloor, 12, runs),
    openDialog: async () => void (await mountUntilPainted(formDialog, 12)),
    longTasks: () => [...longTasks],
  },
})
