// The ladder as a trading screen, measured in one page against its peers.
// - A press on a ladder cell until the order command leaves the page (confirmation off),
//   against a plain button in the same page whose press calls the same command directly.
//   Both start at the press's pointerdown and end when the command reaches the shell.
// - 200 working orders of the ladder's contract changing at 1,000 order updates a second
//   through the page's order stream (event listener, orders worker, orders store): the
//   ladder redrawing the badges it has to; the same ladder whose grid also rebuilds every
//   shown row on each batch (the full rebuild it avoids); and the stream with no ladder.
// window.runOrderStream({ target, seconds }) drives one stream run; the caller measures the
// main thread's busy time over it (CDP) and divides by the batches.
import { ref, watch } from 'vue'
import { getGridApi } from 'ag-grid-community'
import { installShell } from '@/shell'
import { outrightOrderOps } from '@/api/orders'
import type { OrderWithSeq, OutrightOrderRequest } from '@/shared/events.generated'
import { useOrdersStore } from '@/stores/orders'
import { LADDER_ACCOUNT as ACCOUNT, LADDER_CONTRACT as CONTRACT, ladderBenchShell, mountLadder } from './ladderBench'

const WORKING_ORDERS = 200
const UPDATE_RATE = 1_000
const STEP = 0.5
const MID = 1000
;(window as any).__APP_SETTINGS__ = { confirmOrderAddActions: false }

/** Order `i` rests one step further from the middle than order `i - 2`: buys below, sells above, two a price. */
const basePrice = (i: number) => (i % 2 === 0 ? MID - STEP * (1 + (i >> 2)) : MID + STEP * (1 + (i >> 2)))

let seq = 0
/** Version `v` of working order `i`: partly filled by turns, and every other version one step away. */
function workingOrder(i: number, v: number): OrderWithSeq {
  const buy = i % 2 === 0
  const price = basePrice(i) + (v % 2) * (buy ? -STEP : STEP)
  return {
    seq: ++seq,
    order: {
      contract_id: CONTRACT,
      client_order_id: `bench|${i}`,
      order_id: `O${i}`,
      trader_account: ACCOUNT,
      side: buy ? 'buy' : 'sell',
      order_type: 'limit',
      qty: 10,
      lots: 10,
      remaining_qty: 1 + (v % 9),
      price1: price.toFixed(1),
      status: 'working',
    },
  }
}

const book = {
  contract_id: CONTRACT,
  bid_dom: Array.from({ length: 10 }, (_, i) => ({ p: MID - STEP * i, v: 5 + i })),
  offer_dom: Array.from({ length: 10 }, (_, i) => ({ p: MID + STEP * (i + 1), v: 6 + i })),
  last_incremental_price_id: 0,
  incremental_price_id: 1,
}

/** When each order command reached the shell, after the pointerdown that caused it. */
let pressedAt: number | null = null
const pressToCommand: number[] = []
document.addEventListener('pointerdown', (event) => void (pressedAt = event.timeStamp), true)

const shell = ladderBenchShell()
shell.handle('md_dom_snapshot', () => book)
shell.handle('order_snapshot', () => ({ lastSeq: 0, orders: Array.from({ length: WORKING_ORDERS }, (_, i) => workingOrder(i, 0)) }))
shell.handle('append_order_audit_event', () => null)
shell.handle('outright_order_ops', () => {
  if (pressedAt !== null) pressToCommand.push(performance.now() - pressedAt)
  pressedAt = null
  return 'ok'
})
installShell(shell)

const mounted = ref(true)
const pinia = mountLadder(mounted)

// The bare call: the same command with a ready request, straight from the button's press.
const bareRequest: OutrightOrderRequest = {
  action: {
    action_type: 'add',
    payload: {
      trader_account: ACCOUNT,
      exchange_name: 'BENCH',
      contract_name: 'LADDER',
      contract_date: '202701',
      order_type: 'limit',
      time_in_force: 'day',
      order_side: 'buy',
      lots: 5,
      price1: MID,
      price2: null,
      open_close: 'auto',
      hedge_flag: 'speculate',
      client_order_id: 'bench|bare',
      is_fixed_price: true,
    },
  },
}
document.getElementById('bare')!.addEventListener('click', () => void outrightOrderOps(bareRequest, true))

const ladderGrid = () => getGridApi(document.querySelector('.dom-ladder .ag-root'))
const frame = () => new Promise<number>((done) => requestAnimationFrame(done))
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

/** Where to press: the middle of the first shown bid cell of a priced row without a badge, or of the bare button. */
function pressPoint(target: 'ladder' | 'bare'): { x: number; y: number } {
  const element =
    target === 'bare'
      ? document.getElementById('bare')!
      : [...document.querySelectorAll<HTMLElement>('.dom-ladder .ag-row[row-id^="dom-"] .ag-cell[col-id="buy"]')].find(
          (cell) => cell.querySelector('.dom-badge:not([hidden])') === null && cell.getBoundingClientRect().top > 40,
        )!
  const rect = element.getBoundingClientRect()
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 }
}

/** The press-to-command times so far, in milliseconds, emptied. */
const takePressTimes = () => pressToCommand.splice(0)

async function ladderReady(): Promise<void> {
  while (!document.querySelector('.dom-ladder .dom-badge:not([hidden])')) await sleep(20)
}

async function runOrderStream({ target, seconds }: { target: 'ladder' | 'rebuild' | 'stream'; seconds: number }) {
  mounted.value = target !== 'stream'
  const orders = useOrdersStore(pinia)
  await orders.ensureStarted()
  if (mounted.value) await ladderReady()
  await sleep(300)
  let batches = 0
  let updates = 0
  const rebuildAll = target === 'rebuild'
  const stop = watch(
    () => orders.lastBatchDeltas,
    (deltas) => {
      batches++
      updates += deltas.length
      if (rebuildAll) ladderGrid()?.redrawRows()
    },
  )
  let longest = 0
  const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (longest = Math.max(longest, e.duration))))
  observer.observe({ type: 'longtask' })
  const started = performance.now()
  const until = started + seconds * 1000
  let sent = 0
  while (performance.now() < until) {
    const elapsed = (performance.now() - started) / 1000
    for (; sent < elapsed * UPDATE_RATE; sent++) {
      const order = workingOrder(sent % WORKING_ORDERS, 1 + Math.floor(sent / WORKING_ORDERS))
      shell.emit('trade:orders', { kind: 'trade-order-update', order })
    }
    await sleep(4)
  }
  await sleep(200)
  await frame()
  stop()
  observer.disconnect()
  return { sent, batches, updates, seconds: (performance.now() - started) / 1000, longestTaskMs: longest }
}

Object.assign(window, { pressPoint, takePressTimes, runOrderStream, ladderReady })
