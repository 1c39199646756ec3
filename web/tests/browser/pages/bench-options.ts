// The option screens against bare peers in the same page (?target= picks one per page load):
// "chain", the real option chain of 40 strikes × 2 sides, and "chain-floor", a bare AG Grid of
// the same rows fed the same events through the same listeners with applyTransactionAsync,
// both under greeks events for their contracts and for others and a price batch per frame;
// "surface", the real surface panel, and "surface-floor", a bare 3-D chart drawing the same
// grid directly, both under a 50 × 20 surface batch every 250 ms.
// window.runOptionsBench({ seconds }) drives one run and reports what it sent, the display
// frames, the grid transactions or chart redraws (and their time) and the longest task.
import { AllCommunityModule, ModuleRegistry, createGrid, type GridApi } from 'ag-grid-community'
import { createMockShell } from '@/shell/mock'
import { installShell } from '@/shell'
import { baseGridTheme } from '@/components/grid/gridLook'
import { listenTradeMdGreeks } from '@/events/listeners'
import { useMarketDataStore } from '@/stores/marketData'
import { loadChartLibrary } from '@/components/charts/chartLibrary'
import { surfacePlot } from '@/components/options/ivSurfaceView'
import { ivSurfaceChartOption } from '@/components/options/ivSurfaceChartOption'
import { buildChainRows, withGreeks, withTick, type ChainRow } from '@/components/options/optionChainState'
import { optionChainColumns } from '@/components/options/optionChainColumns'
import OptionChainPanel from '@/components/options/OptionChainPanel.vue'
import IvSurfacePanel from '@/components/options/IvSurfacePanel.vue'
import { mountBenchPanel, whenShown } from './benchPanel'

ModuleRegistry.registerModules([AllCommunityModule])
const target = new URLSearchParams(location.search).get('target') ?? 'chain'
const PRODUCT = 'BENCH\\OPT'
const STRIKES = Array.from({ length: 40 }, (_, i) => 4000 + i * 25)
const TERM = 'DEC27'
const OWN_GREEKS_RATE = 1_000
const OTHER_GREEKS_RATE = 10_000
const SURFACE_KEY = `${PRODUCT}\\call`
const EXPIRIES = Array.from({ length: 50 }, (_, i) => Date.UTC(2027, 0, 1) + i * 7 * 86_400_000)
const SURFACE_STRIKES = STRIKES.slice(0, 20)
const WINDOW = 'bench'

const contracts = STRIKES.flatMap((strike) =>
  (['call', 'put'] as const).map((c_p) => ({ contract_date: `${c_p[0].toUpperCase()}${strike}`, contract_term: TERM, expiry_date: '20271217', strike_price: strike, c_p, tick_size: 0.5 })),
)
const ids = contracts.map((c) => `${PRODUCT}\\${c.contract_date}`)

const shell = createMockShell()
shell.setWindowLabel(WINDOW)
for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility', 'md_greeks_subscribe_symbols', 'md_greeks_unsubscribe_symbols', 'md_surface_subscribe_symbols', 'md_surface_unsubscribe_symbols', 'md_surface_set_visibility', 'update_panel_ui_state']) {
  shell.handle(cmd, () => 'success')
}
shell.handle('md_price_decimals_snapshot', () => ({}))
shell.handle('get_metadata_snapshot', () => ({
  revision: 1,
  loading_complete: true,
  products: [{ exchange_name: 'BENCH', product_name: 'OPT', tick_size: 0.5, contract_multiplier: 1, gtc_enabled: false, option_type: null, product_type: 2, underlying_product_name: '' }],
}))
shell.handle('get_contract_list', () => ({ contracts_by_product: { [PRODUCT]: contracts } }))
shell.handle('get_current_window_panel_state', () => ({
  [`${WINDOW}:bench:chain`]: { panelState: { ui: { type: 'optionchain', view: { ticker: PRODUCT, selectedContractTerm: TERM, sideFilter: 'both', strikeCount: 20 } } } },
}))
installShell(shell)

const frame = () => new Promise<number>((done) => requestAnimationFrame(done))
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

const greeksEvent = (contractId: string, n: number) => ({
  kind: 'trade-md-greeks-update',
  greeks: {
    contract_id: contractId, underlying_contract_id: '', latency: {}, asof_epoch_ms: 0, expiry_epoch_ms: 0, underlying_price: 4500,
    option_price: 10 + (n % 50) / 10, iv: 0.2 + (n % 17) / 1000, warning_flags: 0, warning_labels: n % 9 === 0 ? ['SURFACE'] : [],
    converged: true, greek_units: { theta: 'PerDay252', vega: 'Per1Pct' },
    greeks: { delta: 0.5, gamma: 0.01 + (n % 7) / 1000, vega: 1.2, theta: -0.4, rho: 0.3 },
  },
})
const priceTick = (contractId: string, n: number) => ({
  kind: 'trade-md-price-update',
  mdp: { contract_id: contractId, last_price: 10 + (n % 11) / 2, change: 0, volume: n, last_vol: 1, bid_price: 10, offer_price: 10.5, bid_volume: 3, offer_volume: 4, open_interest: 100, latency: {} },
})

/** What a run counts; each target keeps its own. */
const counted = { transactions: 0, redraws: 0, redrawMs: 0 }
const readCounts = (): typeof counted => {
  if (target === 'chain') {
    counted.transactions = Number(document.querySelector<HTMLElement>('[data-panel-component="options"]')?.dataset.transactions ?? 0)
  } else if (target === 'surface') {
    const canvas = document.querySelector<HTMLElement>('[data-test="iv-surface-chart"] > div')
    counted.redraws = Number(canvas?.dataset.redraws ?? 0)
    counted.redrawMs = Number(canvas?.dataset.redrawMs ?? 0)
  }
  return { ...counted }
}

// ---- the peers
let floorGrid: GridApi<ChainRow> | null = null
async function startChainFloor(): Promise<void> {
  const { rows, slots } = buildChainRows(PRODUCT, contracts, TERM)
  const byId = new Map(rows.map((row) => [row.id, row]))
  floorGrid = createGrid(document.getElementById('floor')!, {
    theme: baseGridTheme,
    rowData: rows,
    getRowId: (p) => p.data.id,
    columnDefs: optionChainColumns('both', (key) => key.split('.').pop()!),
    rowHeight: 30,
  })
  const change = (contractId: string, apply: (row: ChainRow, side: 'call' | 'put') => ChainRow): ChainRow | null => {
    const slot = slots.get(contractId)
    const row = slot && byId.get(slot.rowId)
    if (!slot || !row) return null
    const next = apply(row, slot.side)
    byId.set(next.id, next)
    return next
  }
  const prices = useMarketDataStore()
  await prices.ensureStarted()
  prices.subscribeBatch((batch) => {
    const update = Object.values(batch).flatMap((tick) => change(String(tick.contract_id), (row, side) => withTick(row, side, tick)) ?? [])
    if (update.length) {
      counted.transactions++
      floorGrid!.applyTransactionAsync({ update })
    }
  })
  await listenTradeMdGreeks((event) => {
    const greeks = event.greeks as Parameters<typeof withGreeks>[2]
    const row = change(greeks.contract_id, (r, side) => withGreeks(r, side, greeks))
    if (!row) return
    counted.transactions++
    floorGrid!.applyTransactionAsync({ update: [row] })
  })
}

const surfacePoints = (n: number) =>
  EXPIRIES.flatMap((expiry, e) =>
    SURFACE_STRIKES.map((strike, s) => ({
      expiry_epoch_ms: expiry, strike, iv: 0.18 + Math.abs(s - 10) / 200 + e / 1000 + (n % 5) / 1000,
      source: 'Direct', bid_ask_width: null, last_update_ms: Date.now(), warning_flags: 0,
    })),
  )

let drawFloor: ((n: number) => void) | null = null
async function startSurfaceFloor(): Promise<void> {
  const library = await loadChartLibrary(true)
  const host = document.getElementById('floor')!
  const chart = library.init(host, null, { renderer: 'canvas' })
  drawFloor = (n) => {
    const started = performance.now()
    chart.setOption(ivSurfaceChartOption(surfacePlot(surfacePoints(n)), { strike: 'Strike', expiry: 'Expiry', iv: 'IV' }, {}, '#888'), { replaceMerge: ['series', 'visualMap'] })
    counted.redrawMs += performance.now() - started
    counted.redraws++
  }
}

// ---- the screens
const screen = { panelId: target === 'surface' ? 'surface' : 'chain', component: target === 'surface' ? 'ivsurface' : 'options', layoutKey: 'bench', width: 1400, height: 800 }
if (target === 'chain') {
  mountBenchPanel(OptionChainPanel, screen)
  void whenShown('.ag-row[row-id="DEC27-4000"]').then(() => Object.assign(window, { benchReady: true }))
} else if (target === 'surface') {
  mountBenchPanel(IvSurfacePanel, screen)
  void whenShown('[data-test="iv-surface-chart"]').then(() => Object.assign(window, { benchReady: true }))
} else {
  mountBenchPanel({ render: () => null }, screen)
  void (target === 'chain-floor' ? startChainFloor() : startSurfaceFloor()).then(() => Object.assign(window, { benchReady: true }))
}

async function runOptionsBench({ seconds }: { seconds: number }) {
  const before = readCounts()
  let longest = 0
  const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (longest = Math.max(longest, e.duration))))
  observer.observe({ type: 'longtask' })
  let frames = 0
  let counting = true
  const countFrames = () => {
    frames++
    if (counting) requestAnimationFrame(countFrames)
  }
  requestAnimationFrame(countFrames)
  const started = performance.now()
  const until = started + seconds * 1000
  let own = 0
  let others = 0
  let batches = 0
  let surfaces = 0
  while (performance.now() < until) {
    const elapsed = (performance.now() - started) / 1000
    if (target.startsWith('chain')) {
      for (; own < elapsed * OWN_GREEKS_RATE; own++) shell.emit('trade:md:greeks', greeksEvent(ids[own % ids.length], own))
      for (; others < elapsed * OTHER_GREEKS_RATE; others++) shell.emit('trade:md:greeks', greeksEvent(`BENCH\\OTHER\\X${others % 2000}`, others))
      // a price batch per frame: every contract of the chain once
      if (batches < frames) {
        batches++
        shell.emitText('trade:md:price', JSON.stringify(ids.map((id) => priceTick(id, batches))))
      }
    } else {
      for (; surfaces < elapsed * 4; surfaces++) {
        if (drawFloor) drawFloor(surfaces)
        else shell.emit('trade:md:surface', { kind: 'trade-md-surface-batch-update', batch: { updates: [{ product_kind_key: SURFACE_KEY, points: surfacePoints(surfaces) }] } })
      }
    }
    await sleep(4)
  }
  await frame()
  await frame()
  counting = false
  observer.disconnect()
  const after = readCounts()
  return {
    target,
    seconds: (performance.now() - started) / 1000,
    frames,
    sent: { own, others, batches, surfaces },
    transactions: after.transactions - before.transactions,
    redraws: after.redraws - before.redraws,
    redrawMs: after.redrawMs - before.redrawMs,
    longestTaskMs: longest,
  }
}

Object.assign(window, { runOptionsBench })
