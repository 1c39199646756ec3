// The floor of the grid stream benchmark: a bare AG Grid (no Vue, no cell renderers, the same
// rows, columns and theme) fed the same batches straight from the feed worker with
// applyTransactionAsync. window.runGridStreamBench drives one run.
import { AllCommunityModule, ModuleRegistry, createGrid, themeQuartz, type GridApi } from 'ag-grid-community'
import { benchRows, lagAfterPaint, runStream, type Row, type StreamOptions } from './streamBench'

ModuleRegistry.registerModules([AllCommunityModule])
const rows = benchRows()
const host = document.getElementById('app')!
host.style.cssText = 'width: 900px; height: 800px'
const api: GridApi<Row> = createGrid(host, {
  theme: themeQuartz,
  rowData: rows,
  getRowId: (params) => params.data.id,
  columnDefs: [
    { field: 'id', headerName: 'Contract' },
    { field: 'bid', headerName: 'Bid' },
    { field: 'ask', headerName: 'Ask' },
    { field: 'last', headerName: 'Last' },
    { field: 'volume', headerName: 'Volume' },
  ],
})

async function runGridStreamBench(options: StreamOptions) {
  const byId = new Map(rows.map((r) => [r.id, r]))
  const lags: number[] = []
  return runStream(options, lags, (ticks) => {
    const update = ticks.map((tick) => {
      const row = byId.get(tick.contract_id)!
      const next = { ...row, bid: tick.bid, ask: tick.ask, last: tick.last, volume: row.volume + 1 }
      byId.set(next.id, next)
      return next
    })
    const posted = ticks.map((tick) => tick.posted_at)
    api.applyTransactionAsync({ update }, () => lagAfterPaint(lags, posted))
  }, (id) => api.getRowNode(id)?.data?.last)
}

Object.assign(window, { runGridStreamBench })
