// The real horizontal depth panel with fifty contracts at ten levels a side, fed depth records
// as the desktop program's events: through the page's event listener, the market-data worker,
// the depth store and the panel's own batch handling into its grid. The panel's saved rows
// come from a mock shell, as a window's panel state would. window.runGridStreamBench drives
// one run.
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { useMarketDataDomStore } from '@/stores/marketDataDom'
import HorizontalDomPanel from '@/components/dom/HorizontalDomPanel.vue'
import { DEPTH_CONTRACTS, DEPTH_LEVELS, depthContractIds, depthRecord, type BenchDepthRecord } from './depthBench'
import { lagAfterPaint, runStream, type FeedTick, type StreamOptions } from './streamBench'
import { mountBenchPanel, whenShown } from './benchPanel'

const LAYOUT = 'horizontal-dom'
const PANEL = 'horizontal-dom-bench'
const contracts = depthContractIds()

const shell = createMockShell()
for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility', 'md_dom_subscribe_symbols', 'md_dom_unsubscribe_symbols', 'md_dom_set_visibility']) {
  shell.handle(cmd, () => 'success')
}
shell.handle('md_price_decimals_snapshot', () => ({}))
shell.handle('get_metadata_snapshot', () => ({ products: [], revision: 1, loading_complete: true }))
shell.handle('get_current_window_panel_state', () => ({
  [`main:${LAYOUT}:${PANEL}`]: {
    dockviewKey: LAYOUT,
    panelId: PANEL,
    componentName: 'horizontaldom',
    panelState: {
      ui: {
        type: 'horizontal-dom',
        view: { rows: contracts.map((id) => ({ id, contractId: id })), contractIds: contracts, levelCount: DEPTH_LEVELS, grid: null },
      },
    },
  },
}))
for (const cmd of ['update_panel_data_state', 'update_panel_ui_state']) shell.handle(cmd, () => null)
installShell(shell)

const pinia = mountBenchPanel(HorizontalDomPanel, { panelId: PANEL, component: 'horizontaldom', layoutKey: LAYOUT, width: 1900, height: 900 })

async function runGridStreamBench(options: StreamOptions) {
  await whenShown(`.ag-row[row-id="${contracts[0]}"] .hdom-level`)
  const lags: number[] = []
  const books = useMarketDataDomStore(pinia)
  // Registered after the panel's own handler, so it sees each batch once the panel applied it.
  const stopTiming = books.subscribeBatch((batch) =>
    lagAfterPaint(
      lags,
      Object.values(batch).map((record) => (record as BenchDepthRecord).posted_at),
    ),
  )
  try {
    return await runStream({ ...options, symbols: DEPTH_CONTRACTS }, lags, (ticks: FeedTick[]) => {
      for (const tick of ticks) shell.emit('trade:md:dom', { kind: 'trade-md-dom-price-update', dom: depthRecord(tick) })
    })
  } finally {
    stopTiming()
  }
}

Object.assign(window, { runGridStreamBench })
