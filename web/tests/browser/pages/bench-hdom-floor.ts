// The floor of the horizontal depth benchmark: a bare AG Grid (no Vue, no cell components)
// with the same fifty rows and ten level columns a side, each showing "volume price", fed the
// same depth records straight from the feed worker with applyTransactionAsync.
// window.runGridStreamBench drives one run.
import { AllCommunityModule, ModuleRegistry, createGrid, themeQuartz, type ColDef, type GridApi } from 'ag-grid-community'
import { DEPTH_CONTRACTS, DEPTH_LEVELS, depthContractIds, depthRecord, type BenchDepthRecord } from './depthBench'
import { lagAfterPaint, runStream, type StreamOptions } from './streamBench'

ModuleRegistry.registerModules([AllCommunityModule])
type Row = { id: string; dom: BenchDepthRecord | null }

const level = (side: 'bid_dom' | 'offer_dom', at: number): ColDef<Row> => ({
  colId: `${side}-${at}`,
  headerName: `L${at + 1}`,
  width: 128,
  valueGetter: (p) => {
    const entry = p.data?.dom?.[side][at]
    return entry ? `${entry.v} ${entry.p.toFixed(4)}` : ''
  },
})
const levels = [...Array(DEPTH_LEVELS).keys()]
const host = document.getElementById('app')!
host.style.cssText = 'width: 1900px; height: 900px'
const api: GridApi<Row> = createGrid(host, {
  theme: themeQuartz,
  rowData: depthContractIds().map((id) => ({ id, dom: null })),
  getRowId: (params) => params.data.id,
  columnDefs: [
    ...[...levels].reverse().map((at) => level('bid_dom', at)),
    { field: 'id', headerName: 'Contract', width: 260 },
    ...levels.map((at) => level('offer_dom', at)),
  ],
})

async function runGridStreamBench(options: StreamOptions) {
  const lags: number[] = []
  return runStream({ ...options, symbols: DEPTH_CONTRACTS }, lags, (ticks) => {
    const update = ticks.map((tick) => ({ id: tick.contract_id, dom: depthRecord(tick) }))
    const posted = ticks.map((tick) => tick.posted_at)
    api.applyTransactionAsync({ update }, () => lagAfterPaint(lags, posted))
  })
}

Object.assign(window, { runGridStreamBench })
