// The real watchlist panel with a row for each of the benchmark's 2,000 contracts, fed price
// ticks as the desktop program's events: through the page's event listener, the market-data
// worker, the price store and the panel's own batch handling into its grid. The panel's
// saved rows come from a mock shell, as a window's panel state would.
// window.runGridStreamBench drives one run.
import { getGridApi, type GridApi } from 'ag-grid-community'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { useMarketDataStore } from '@/stores/marketData'
import WatchlistPanel from '@/components/watchlist/WatchlistPanel.vue'
import type { WatchlistRowWithId } from '@/components/watchlist/watchlistRows'
import type { MarketDataPrice } from '@/shared/events.generated'
import { benchRows, lagAfterPaint, runStream, type StreamOptions } from './streamBench'
import { mountBenchPanel, whenShown } from './benchPanel'

const LAYOUT = 'dashboard'
const PANEL = 'watchlist-bench'
const contracts = benchRows().map((row) => row.id)

const shell = createMockShell()
for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility']) shell.handle(cmd, () => 'success')
shell.handle('md_price_decimals_snapshot', () => Object.fromEntries(contracts.map((id) => [id, 3])))
shell.handle('get_metadata_snapshot', () => ({ products: [], revision: 1, loading_complete: true }))
shell.handle('get_current_window_panel_state', () => ({
  [`main:${LAYOUT}:${PANEL}`]: {
    dockviewKey: LAYOUT,
    panelId: PANEL,
    componentName: 'watchlist',
    panelState: {
      data: {
        rows: [{ type: 'watchlist', payload: { order: contracts, rows: Object.fromEntries(contracts.map((id) => [id, { id, symbol: id }])) } }],
      },
    },
  },
}))
for (const cmd of ['update_panel_data_state', 'update_panel_ui_state']) shell.handle(cmd, () => null)
installShell(shell)

const pinia = mountBenchPanel(WatchlistPanel, { panelId: PANEL, component: 'watchlist', layoutKey: LAYOUT, width: 1000, height: 860 })

async function runGridStreamBench(options: StreamOptions) {
  await whenShown(`.ag-row[row-id="${contracts[0]}"]`)
  const grid = getGridApi(document.querySelector<HTMLElement>('.ag-root-wrapper')!) as GridApi<WatchlistRowWithId>
  const lags: number[] = []
  const prices = useMarketDataStore(pinia)
  // Registered after the panel's own handler, so it sees each batch once the panel applied it.
  const stopTiming = prices.subscribeBatch((batch) => {
    lagAfterPaint(
      lags,
      Object.values(batch).map((record) => (record as MarketDataPrice & { posted_at: number }).posted_at),
    )
  })
  try {
    // Each batch reaches the page as the desktop program sends prices, the text of a run of events.
    return await runStream(options, lags, (_ticks, priceEvents) => shell.emitText('trade:md:price', priceEvents), (id) =>
      grid.getRowNode(id)?.data?.lastPrice,
    )
  } finally {
    stopTiming()
  }
}

Object.assign(window, { runGridStreamBench })
