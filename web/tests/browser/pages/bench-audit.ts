// The "Audit Events" panel and the ticket's send, answered by a stand-in bridge, each beside
// its floor in the same page:
//   window.benchAudit.open(runs)      the panel mounted on a fresh page store until its first
//                                     rows are painted: the snapshot command's answer (50,000
//                                     events, as text), its parse, the rows and the grid; against
//                                     a bare AG Grid given the same answer parsed
//   window.benchAudit.stream(seconds) 100 events a second into the open panel; the main-thread
//                                     tasks over 50 ms meanwhile
//   window.benchAudit.floorStream(s)  the same rows added to the bare grid, sorted by time, in
//                                     batches of 25 every 250 ms; its main-thread tasks over 50 ms
//   window.benchAudit.buy(runs)       Buy pressed on the ticket (confirmation off) until the order
//                                     command is posted, against a bare click handler posting the
//                                     same message
import { createApp, h, nextTick, type App } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { NConfigProvider, NMessageProvider } from 'naive-ui'
import { AllCommunityModule, ModuleRegistry, createGrid } from 'ag-grid-community'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import AuditEventsView from '@/components/audit/AuditEventsView.vue'
import OrderPanel from '@/components/order-entry/OrderPanel.vue'
import { useTradingAccountStore } from '@/stores/tradingAccounts'
import { useProductStore } from '@/stores/products'
import { useMarketDataStore } from '@/stores/marketData'

ModuleRegistry.registerModules([AllCommunityModule])
const EVENTS = 50_000
const CONTRACT = 'KMX\\cu\\202701'
const PRESSES = 50

const event = (i: number) => ({
  seq: i,
  auditId: `order-update:A${i}:C${i}:working:content-${i.toString(16)}`,
  timestampMs: 1_765_000_000_000 + i * 37,
  action: i % 4 ? 'update' : 'submit',
  status: ['pending', 'sent', 'working', 'filled'][i % 4],
  source: i % 4 ? 'ostrel' : 'frontend',
  eventCategory: 'order',
  actorUsername: 'ann',
  entryPoint: i % 4 ? 'ostrel' : 'order_entry',
  requestChannel: i % 4 ? 'websocket_order_update' : 'frontend_command',
  windowLabel: 'main',
  panelId: 'order-entry',
  dockviewKey: 'order-entry',
  account: 'ACC1',
  router: 'zelk',
  orderId: `A${i}`,
  clientOrderId: `ann|${1_765_000_000_000 + i}`,
  symbol: CONTRACT,
  side: 'buy',
  orderType: 'limit',
  qty: 1,
  price: 72350,
  correlationId: `ann|${1_765_000_000_000 + i}`,
})
const answerText = JSON.stringify({ lastSeq: EVENTS - 1, events: Array.from({ length: EVENTS }, (_, i) => event(i)) })

const shell = createMockShell()
const posted: number[] = []
shell.handle('order_audit_snapshot', () => JSON.parse(answerText))
shell.handle('outright_order_ops', () => {
  posted.push(performance.now())
  return 'ok'
})
shell.handle('append_order_audit_event', (args: any) => ({ ...args.event, seq: 0 }))
shell.handle('list_trading_accounts', () => ({ revision: 1, merged_accounts: ['ACC1'], accounts_by_connection: { zelk: { ann: ['ACC1'] } } }))
shell.handle('get_metadata_snapshot', () => ({
  revision: 1,
  loading_complete: true,
  products: [{ exchange_name: 'KMX', product_name: 'cu', tick_size: 10, contract_multiplier: 5, gtc_enabled: true, option_type: null, product_type: 1, underlying_product_name: '' }],
}))
shell.handle('get_mode_manifest', () => ({ mode_id: 'zelk', mode_type: 'zelk', brand: { product_name: 'P', name: 'N', logo: '' }, features: {} }))
shell.handle('strategy_contract_list', () => ({ contracts: [] }))
shell.handle('list_broker_connections', () => [])
shell.handle('get_app_settings', () => ({}))
shell.handle('get_current_window_panel_state', () => ({
  'main::order-entry': {
    dockviewKey: null,
    panelId: 'order-entry',
    componentName: 'order-entry',
    panelState: { ui: { type: 'order-entry', view: { selectedInstrumentId: CONTRACT } } },
  },
}))
for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility', 'update_panel_ui_state']) shell.handle(cmd, () => 'success')
shell.handle('md_price_decimals_snapshot', () => ({}))
installShell(shell)
installDesignTokens()
;(window as any).__APP_SETTINGS__ = { confirmOrderAddActions: false }

const host = document.getElementById('app')!
const floorHost = document.getElementById('floor')!
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const painted = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)))
async function untilRows(root: HTMLElement): Promise<void> {
  while (!root.querySelector('.ag-row')) await painted()
  await painted()
}

const longTasks: number[] = []
new PerformanceObserver((list) => list.getEntries().forEach((entry) => longTasks.push(entry.duration))).observe({ type: 'longtask', buffered: true })

function mount(component: unknown): App {
  const pinia = createPinia()
  setActivePinia(pinia)
  const app = createApp({ render: () => h(NConfigProvider, null, () => h(NMessageProvider, null, () => h(component as never))) })
  app.use(pinia).use(i18n).mount(host)
  return app
}

async function openOnce(): Promise<number> {
  const start = performance.now()
  const app = mount(AuditEventsView)
  await untilRows(host)
  const took = performance.now() - start
  app.unmount()
  return took
}

async function floorOnce(): Promise<number> {
  const start = performance.now()
  const answer = (await shell.invoke('order_audit_snapshot', { filter: {} })) as { result: { events: Record<string, unknown>[] } }
  const api = createGrid(floorHost, {
    rowData: answer.result.events,
    getRowId: (p) => String(p.data.auditId),
    columnDefs: ['timestampMs', 'eventCategory', 'source', 'action', 'status', 'actorUsername', 'entryPoint', 'requestChannel', 'orderId', 'symbol'].map(
      (field) => ({ field }),
    ),
  })
  await untilRows(floorHost)
  const took = performance.now() - start
  api.destroy()
  return took
}

let streamApp: App | null = null

const benchAudit = {
  async open(runs: number) {
    const ours: number[] = []
    const floor: number[] = []
    for (let i = 0; i < runs; i++) {
      floor.push(await floorOnce())
      ours.push(await openOnce())
    }
    return { ours: median(ours), floor: median(floor), events: EVENTS }
  },
  async stream(seconds: number) {
    streamApp = mount(AuditEventsView)
    await untilRows(host)
    // The mount's own long tasks are reported a moment after it.
    await new Promise((done) => setTimeout(done, 3000))
    const from = longTasks.length
    let next = EVENTS
    for (let tick = 0; tick < seconds * 100; tick++) {
      shell.emit('frontend:orders:audit', { kind: 'order-audit-event-appended', event: event(next++) })
      await new Promise((done) => setTimeout(done, 10))
    }
    await new Promise((done) => setTimeout(done, 600))
    const shown = host.querySelector('.audit-events__summary')?.textContent ?? ''
    streamApp.unmount()
    return { tasks: longTasks.slice(from), shown }
  },
  async floorStream(seconds: number) {
    const answer = (await shell.invoke('order_audit_snapshot', { filter: {} })) as { result: { events: Record<string, unknown>[] } }
    const api = createGrid(floorHost, {
      rowData: answer.result.events,
      deltaSort: true,
      getRowId: (p) => String(p.data.auditId),
      columnDefs: ['timestampMs', 'eventCategory', 'source', 'action', 'status', 'actorUsername', 'entryPoint', 'requestChannel', 'orderId', 'symbol'].map(
        (field) => ({ field, ...(field === 'timestampMs' ? { sort: 'desc' as const } : {}) }),
      ),
    })
    await untilRows(floorHost)
    await new Promise((done) => setTimeout(done, 3000))
    const from = longTasks.length
    let next = EVENTS
    for (let tick = 0; tick < seconds * 4; tick++) {
      api.applyTransactionAsync({ add: Array.from({ length: 25 }, () => event(next++)) })
      await new Promise((done) => setTimeout(done, 250))
    }
    api.destroy()
    return { tasks: longTasks.slice(from) }
  },
  async buy(runs: number) {
    const app = mount(OrderPanel)
    await useTradingAccountStore().load()
    await useProductStore().loadProducts()
    // The ticket's price, as the price stream gives it; its contract comes from its kept state.
    const market = useMarketDataStore()
    await market.ensureStarted()
    ;(market.prices as Map<string, unknown>).set(CONTRACT, { contract_id: CONTRACT, last_price: 72350, bid_price: 72340, offer_price: 72360 })
    await nextTick()
    const buy = () => host.querySelector<HTMLButtonElement>('[data-testid="order-buy"]')!
    while (buy().disabled) await painted()
    const bare = document.createElement('button')
    const message = { orderRequest: { action: { action_type: 'add', payload: { client_order_id: 'ann|1' } } } }
    bare.addEventListener('click', () => void shell.invoke('outright_order_ops', message))
    document.body.append(bare)
    // Each press waits for its command on the same microtask loop; a batch of presses is timed
    // whole, as one press is below the clock's resolution.
    async function pressed(button: () => HTMLButtonElement): Promise<number> {
      const start = performance.now()
      for (let press = 0; press < PRESSES; press++) {
        posted.length = 0
        button().click()
        while (posted.length === 0) await Promise.resolve()
      }
      return (performance.now() - start) / PRESSES
    }
    const ours: number[] = []
    const floor: number[] = []
    for (let i = 0; i < runs; i++) {
      floor.push(await pressed(() => bare))
      ours.push(await pressed(buy))
    }
    app.unmount()
    return { ours: median(ours), floor: median(floor) }
  },
}
Object.assign(window, { benchAudit })
