// The depth ladder against a bare AG Grid in the same page. Depth records of the ladder's
// contract arrive as the desktop program's events at DEPTH_RATE a second while price ticks of
// other contracts (and some of its own) stream at PRICE_RATE a second, all through the page's
// event listener and the market-data worker. One run feeds the real ladder; the other keeps
// the same stream but hands each depth record to a bare grid of the same 31 rows, updated
// with applyTransaction; a third keeps only the stream, whose cost both others share.
// window.runDomBench({ target, seconds }) drives one run and reports
// the main thread's busy time (CDP, measured by the caller), the longest task and how many
// frames a re-centring took.
import { ref } from 'vue'
import { AllCommunityModule, ModuleRegistry, createGrid, type GridApi } from 'ag-grid-community'
import { installShell } from '@/shell'
import { baseGridTheme } from '@/components/grid/gridLook'
import { useMarketDataDomStore } from '@/stores/marketDataDom'
import { LADDER_CONTRACT as CONTRACT, ladderBenchShell, mountLadder } from './ladderBench'

ModuleRegistry.registerModules([AllCommunityModule])
const DEPTH_RATE = 200
const PRICE_RATE = 20_000
const LEVELS = 10

const shell = ladderBenchShell()
shell.handle('md_dom_snapshot', () => null)
shell.handle('order_snapshot', () => ({ lastSeq: 0, orders: [] }))
installShell(shell)

/** The book after `n` updates: ten levels a side around a mid that wanders a few ticks. */
function book(n: number) {
  const mid = 1000 + (Math.floor(n / 20) % 7) - 3
  const side = (sign: number) =>
    Array.from({ length: LEVELS }, (_, i) => ({ p: mid + sign * (i + 1) * 0.5, v: 1 + ((n * 7 + i * 13) % 40) }))
  return { contract_id: CONTRACT, bid_dom: side(-1), offer_dom: side(1), last_incremental_price_id: 0, incremental_price_id: n }
}

const mounted = ref(true)
const pinia = mountLadder(mounted)

interface FloorRow {
  id: string
  buy: string
  price: number
  sell: string
}
const floorHost = document.getElementById('floor')!
floorHost.style.cssText = 'width: 320px; height: 760px'
const floorRows = (n: number): FloorRow[] => {
  const b = book(n)
  const rows = [...b.offer_dom.map((l) => ({ id: `r${l.p}`, buy: '', price: l.p, sell: String(l.v) })), ...b.bid_dom.map((l) => ({ id: `r${l.p}`, buy: String(l.v), price: l.p, sell: '' }))]
  rows.sort((a, c) => c.price - a.price)
  return Array.from({ length: 31 }, (_, i) => rows[i] ?? { id: `empty-${i}`, buy: '', price: Number.NaN, sell: '' })
}
let floor: GridApi<FloorRow> | null = null

const frame = () => new Promise<number>((done) => requestAnimationFrame(done))
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

async function runDomBench({ target, seconds }: { target: 'ladder' | 'floor' | 'stream'; seconds: number }) {
  mounted.value = target === 'ladder'
  floor?.destroy()
  floor = null
  const depthStore = useMarketDataDomStore(pinia)
  await depthStore.ensureStarted()
  let stopFloor = () => {}
  if (target === 'floor') {
    floor = createGrid(floorHost, {
      theme: baseGridTheme,
      rowData: floorRows(0),
      getRowId: (p) => p.data.id,
      columnDefs: [{ field: 'buy', width: 100 }, { field: 'price', width: 100 }, { field: 'sell', width: 100 }],
    })
    let shown = floorRows(0)
    stopFloor = depthStore.subscribeBatch((batch) => {
      const record = batch[CONTRACT] as ReturnType<typeof book> | undefined
      if (!record) return
      const next = floorRows(record.incremental_price_id)
      const same = next.every((row, i) => row.id === shown[i].id)
      if (same) floor!.applyTransaction({ update: next })
      else floor!.setGridOption('rowData', next)
      shown = next
    })
  }
  await sleep(300)
  let longest = 0
  const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (longest = Math.max(longest, e.duration))))
  observer.observe({ type: 'longtask' })
  const started = performance.now()
  let depthSent = 0
  let priceSent = 0
  const until = started + seconds * 1000
  while (performance.now() < until) {
    const elapsed = (performance.now() - started) / 1000
    for (; depthSent < elapsed * DEPTH_RATE; depthSent++) {
      shell.emit('trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book(depthSent + 1) })
    }
    // Prices come as the program sends them, the text of a run of events.
    const prices = []
    for (; priceSent < elapsed * PRICE_RATE; priceSent++) {
      const own = priceSent % 100 === 0
      const last = 1000 + ((priceSent >> 6) % 5) - 2
      prices.push({
        kind: 'trade-md-price-update',
        mdp: { contract_id: own ? CONTRACT : `BENCH\\OTHER\\${priceSent % 500}`, last_price: last, change: 0, volume: 1, last_vol: 1, bid_price: last - 0.5, offer_price: last + 0.5, open: 999, high: 1003, low: 997, latency: {} },
      })
    }
    if (prices.length > 0) shell.emitText('trade:md:price', JSON.stringify(prices))
    await sleep(4)
  }
  await frame()
  await frame()
  const elapsedSeconds = (performance.now() - started) / 1000
  observer.disconnect()
  stopFloor()
  return { depthSent, priceSent, seconds: elapsedSeconds, longestTaskMs: longest }
}

Object.assign(window, { runDomBench })
