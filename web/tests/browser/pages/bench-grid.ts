// A watchlist-sized grid fed with price ticks through the market-data worker, as the
// desktop program's events would arrive. window.runGridStreamBench drives one run.
import { createApp, h } from 'vue'
import type { ColDef, GridApi } from 'ag-grid-community'
import { i18n } from '@/i18n'
import BaseDataGrid from '@/components/grid/BaseDataGrid.vue'
import { installDesignTokens } from '@/styles/uiScale'
import { createMarketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import type { MdBatch } from '@/workers/marketDataEventWorkerProtocol'

interface Row {
  id: string
  bid: number
  ask: number
  last: number
  volume: number
}

const SYMBOLS = 2000
const rows: Row[] = Array.from({ length: SYMBOLS }, (_, i) => ({ id: `C${i}`, bid: 100, ask: 100.25, last: 100.125, volume: 0 }))
const columnDefs: ColDef<Row>[] = [
  { field: 'id', headerName: 'Contract' },
  { field: 'bid', headerName: 'Bid', cellRenderer: 'FlashCell' },
  { field: 'ask', headerName: 'Ask', cellRenderer: 'FlashCell' },
  { field: 'last', headerName: 'Last', cellRenderer: 'FlashCell' },
  { field: 'volume', headerName: 'Volume' },
]

// The page's event source, standing in for the desktop program's event delivery.
const priceHandlers = new Set<(event: unknown) => void>()
const marketDataEventWorkerClient = createMarketDataEventWorkerClient(async (topic, handler) => {
  if (topic !== 'trade:md:price') return () => {}
  priceHandlers.add(handler)
  return () => priceHandlers.delete(handler)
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

interface BenchOptions {
  ratePerSecond: number
  seconds: number
}

async function runGridStreamBench({ ratePerSecond, seconds }: BenchOptions) {
  await gridReady
  const byId = new Map(rows.map((r) => [r.id, r]))
  const lags: number[] = []
  let longestTask = 0
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration)
  })
  observer.observe({ type: 'longtask', buffered: false })

  const unsubscribe = await marketDataEventWorkerClient.subscribeMdBatch((batch: MdBatch) => {
    const update: Row[] = []
    const posted: number[] = []
    for (const tick of Object.values(batch)) {
      const row = byId.get(tick.contract_id)
      if (!row) continue
      // The bench's own ticks: a few members and the time each was posted.
      const fed = tick as unknown as Record<'bid' | 'ask' | 'last' | 'posted_at', number>
      const next = { ...row, bid: fed.bid, ask: fed.ask, last: fed.last, volume: row.volume + 1 }
      byId.set(next.id, next)
      update.push(next)
      posted.push(fed.posted_at)
    }
    api!.applyTransaction({ update })
    // The next frame starts once the frame holding this update has been painted.
    requestAnimationFrame((paintedAt) => {
      for (const at of posted) lags.push(paintedAt - at)
    })
  })

  let frames = 0
  let longestFrame = 0
  let lastFrame = performance.now()
  let counting = true
  const countFrame = (now: number) => {
    if (!counting) return
    frames++
    longestFrame = Math.max(longestFrame, now - lastFrame)
    lastFrame = now
    requestAnimationFrame(countFrame)
  }
  requestAnimationFrame(countFrame)

  const started = performance.now()
  let sent = 0
  await new Promise<void>((done) => {
    const feed = setInterval(() => {
      const elapsed = performance.now() - started
      const due = Math.min(ratePerSecond * seconds, Math.floor((ratePerSecond * elapsed) / 1000))
      for (; sent < due; sent++) {
        const price = 100 + Math.sin(sent) * 5
        const event = {
          kind: 'trade-md-price-update',
          mdp: {
            contract_id: `C${(sent * 7919) % SYMBOLS}`,
            bid: price,
            ask: price + 0.25,
            last: price + 0.125,
            posted_at: performance.now(),
            latency: { frontend_received_ms: Date.now() },
          },
        }
        for (const handler of priceHandlers) handler(event)
      }
      if (elapsed >= seconds * 1000) {
        clearInterval(feed)
        done()
      }
    }, 4)
  })
  const duration = (performance.now() - started) / 1000
  counting = false
  await new Promise((r) => setTimeout(r, 300)) // let the last batches paint
  unsubscribe()
  observer.disconnect()
  lags.sort((a, b) => a - b)
  const quantile = (q: number) => lags[Math.min(lags.length - 1, Math.floor(q * lags.length))] ?? NaN
  return {
    sent,
    seconds: duration,
    fps: frames / duration,
    longestTaskMs: longestTask,
    longestFrameMs: longestFrame,
    delivered: lags.length,
    medianLagMs: quantile(0.5),
    p99LagMs: quantile(0.99),
  }
}

Object.assign(window, { runGridStreamBench })
