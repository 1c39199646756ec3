// A watchlist-sized grid fed with price ticks through the market-data worker, as the
// desktop program's events would arrive (from the feed worker, the text of a batch at a time).
// window.runGridStreamBench drives one run.
import { createApp, h } from 'vue'
import type { ColDef, GridApi } from 'ag-grid-community'
import { i18n } from '@/i18n'
import BaseDataGrid from '@/components/grid/BaseDataGrid.vue'
import { installDesignTokens } from '@/styles/uiScale'
import { createMarketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import type { MdBatch, MarketDataPrice } from '@/workers/marketDataEventWorkerProtocol'
import { benchRows, lagAfterPaint, runStream, type Row, type StreamOptions } from './streamBench'

const rows = benchRows()
const columnDefs: ColDef<Row>[] = [
  { field: 'id', headerName: 'Contract' },
  { field: 'bid', headerName: 'Bid', cellRenderer: 'FlashCell' },
  { field: 'ask', headerName: 'Ask', cellRenderer: 'FlashCell' },
  { field: 'last', headerName: 'Last', cellRenderer: 'FlashCell' },
  { field: 'volume', headerName: 'Volume' },
]

// The page's event source, standing in for the desktop program's event delivery: prices come
// as the text of a run of events, stamped with the time they arrived.
const priceHandlers = new Set<(text: string, receivedMs: number) => void>()
const marketDataEventWorkerClient = createMarketDataEventWorkerClient({
  events: async () => () => {},
  texts: async (topic, handler) => {
    if (topic !== 'trade:md:price') return () => {}
    priceHandlers.add(handler)
    return () => void priceHandlers.delete(handler)
  },
})

let api: GridApi<Row> | null = null
const gridReady = new Promise<void>((resolve) => {
  createApp({
    render: () =>
      h(BaseDataGrid<Row>, {
        height: '800px',
        width: '900px',
        rowData: rows,
        columnDefs,
        onGridReady: (gridApi: GridApi<Row>) => {
          api = gridApi
          resolve()
        },
      }),
  })
    .use(i18n)
    .mount('#app')
})
installDesignTokens()

async function runGridStreamBench(options: StreamOptions) {
  await gridReady
  const byId = new Map(rows.map((r) => [r.id, r]))
  const lags: number[] = []
  const unsubscribe = await marketDataEventWorkerClient.subscribeMdBatch((batch: MdBatch) => {
    const update: Row[] = []
    const posted: number[] = []
    for (const tick of Object.values(batch)) {
      const row = byId.get(tick.contract_id)
      if (!row) continue
      // The bench's own records: a few members and the time each was posted.
      const fed = tick as MarketDataPrice & { posted_at: number }
      const next = { ...row, bid: fed.bid_price!, ask: fed.offer_price!, last: fed.last_price, volume: row.volume + 1 }
      byId.set(next.id, next)
      update.push(next)
      posted.push(fed.posted_at)
    }
    api!.applyTransaction({ update })
    lagAfterPaint(lags, posted)
  })
  try {
    // Each tick reaches the page's listeners as the desktop program's event would.
    return await runStream(options, lags, (_ticks, priceEvents) => {
      const receivedMs = Date.now()
      for (const handler of priceHandlers) handler(priceEvents, receivedMs)
    }, (id) => api!.getRowNode(id)?.data?.last)
  } finally {
    unsubscribe()
  }
}

Object.assign(window, { runGridStreamBench })
