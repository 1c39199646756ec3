import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { heldCalls, mockShell } from '../mockShell'
import { setTradingNotifier, type PageNotification } from '@/errors/notify'
import { batchSource } from './batchSources'
import { HeldListener } from '@/stores/startGate'

const orders = batchSource()
const fills = batchSource()
const corrections = batchSource()
vi.mock('@/events/streamBatches', () => ({
  listenTradeOrdersBatch: (h: any) => orders.listen(h),
  listenTradeFillsBatch: (h: any) => fills.listen(h),
  listenTradeFillNormalizationsBatch: (h: any) => corrections.listen(h),
}))

const { useOrdersStore } = await import('@/stores/orders')
const { useTradeFillStore } = await import('@/stores/tradeFills')
const { OrderRowIndex } = await import('@/components/orders/orderRows')
const { amendPrice, amendQty } = await import('@/components/orders/orderRowActions')
const { activeOrderActionConfirmationRequest, settleOrderActionConfirm } = await import('@/services/orderActionConfirm')

const order = (seq: number, fields: Record<string, unknown>) => ({ seq, order: { contract_id: 'X\\F\\1', ...fields } })
const orderEvent = (seq: number, fields: Record<string, unknown>) => ({ kind: 'trade-order-update', order: order(seq, fields) })
const fill = (seq: number, fields: Record<string, unknown>) => ({ seq, fill: { contract_id: 'X\\F\\1', qty: 1, ...fields } })
const fillEvent = (seq: number, fields: Record<string, unknown>) => ({ kind: 'trade-fill-update', fill: fill(seq, fields) })
const correctionEvent = (seq: number, fields: Record<string, unknown>) => ({ kind: 'trade-fill-normalization-update', fill: fill(seq, fields) })

let toasts: PageNotification[]
beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  toasts = []
  for (const source of [orders, fills, corrections]) source.reset()
  setTradingNotifier((n) => toasts.push(n))
})
afterEach(() => setTradingNotifier(null))

async function startedOrders(snapshot: unknown[] = []) {
  mockShell.handle('order_snapshot', () => ({ lastSeq: 0, orders: snapshot }))
  const store = useOrdersStore()
  await store.ensureStarted()
  return store
}

const statusOf = (store: ReturnType<typeof useOrdersStore>, key: string) => store.ordersById.get(key)?.order.status

describe('orders store', () => {
  it('applies events that came while the snapshot loaded, after it, those not above it ignored', async () => {
    const replies = heldCalls('order_snapshot')
    const store = useOrdersStore()
    const started = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    orders.push(orderEvent(9, { client_order_id: 'A', status: 'filled' }), orderEvent(4, { client_order_id: 'B', status: 'stale' }))
    orders.push(orderEvent(7, { client_order_id: 'C', status: 'working' }))
    expect(store.ordersById.size).toBe(0)
    replies[0].resolve({ lastSeq: 99, orders: [order(5, { client_order_id: 'A', status: 'working' }), order(6, { client_order_id: 'B', status: 'working' })] })
    await started
    expect([statusOf(store, 'A'), statusOf(store, 'B'), statusOf(store, 'C'), store.lastSeq]).toEqual(['filled', 'working', 'working', 9])
    expect(store.lastBatchDeltas.map((d) => [d.prev?.seq ?? null, d.next.seq])).toEqual([
      [null, 7],
      [5, 9],
    ])
  })

  it.each([
    ['a late lower seq changes nothing', [[7, 'A', 'filled']], [[5, 'A', 'working']], 'filled'],
    ['within a batch the highest seq wins whatever the arrival order', [], [[8, 'A', 'filled'], [6, 'A', 'working']], 'filled'],
    ['an equal seq is not applied twice', [[7, 'A', 'filled']], [[7, 'A', 'working']], 'filled'],
    // The stream keeps the newest version per order: another order's newer version may come first.
    ['a lower seq than another order\'s is still applied', [[9, 'B', 'working']], [[5, 'A', 'filled']], 'filled'],
  ])('%s', async (_name, first, second, expected) => {
    const store = await startedOrders()
    for (const batch of [first, second]) orders.push(...batch.map(([seq, id, status]) => orderEvent(seq as number, { client_order_id: id, status })))
    expect(statusOf(store, 'A')).toBe(expected)
  })

  // A flood of 100,000 updates over 100 orders (two strategy orders among them sharing a client
  // order id) while the snapshot loads: what waits is one version per order, and each order
  // then shows its last update; no order is lost to another's key.
  it('a flood while the snapshot loads waits as the newest version of each order, and each order ends at its last update', async () => {
    const replies = heldCalls('order_snapshot')
    const store = useOrdersStore()
    const started = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    const fieldsOf = (n: number) =>
      n % 100 < 2
        ? { contract_id: 'STRATEGY\\S1\\X', order_id: `s${n % 100}`, client_order_id: 'shared', price: n }
        : { client_order_id: `C${n % 100}`, price: n }
    const offer = vi.spyOn(HeldListener.prototype, 'offer')
    let mostHeld = 0
    for (let first = 1; first <= 100_000; first += 500) {
      orders.push(...Array.from({ length: 500 }, (_, i) => orderEvent(first + i, fieldsOf(first + i))))
      mostHeld = Math.max(mostHeld, (offer.mock.contexts.at(-1) as { heldCount: number }).heldCount)
    }
    offer.mockRestore()
    expect(mostHeld).toBe(100)
    replies[0].resolve({ lastSeq: 0, orders: [] })
    await started
    expect(store.ordersById.size).toBe(100)
    for (let n = 99_901; n <= 100_000; n++) {
      const key = n % 100 < 2 ? `order:s${n % 100}` : `C${n % 100}`
      expect([key, store.ordersById.get(key)?.seq, store.ordersById.get(key)?.order.price]).toEqual([key, n, n])
    }
    expect(store.lastSeq).toBe(100_000)
  })

  it('keys strategy orders by order id, others by client order id, else by order id; no key, not kept', async () => {
    const store = await startedOrders()
    orders.push(
      orderEvent(1, { contract_id: 'STRATEGY\\S1\\X', order_id: ' 42 ', client_order_id: 'c1' }),
      orderEvent(2, { exchange_name: ' strategy ', order_id: '43', client_order_id: 'c2' }),
      orderEvent(3, { order_id: '77', client_order_id: ' c3 ' }),
      orderEvent(4, { order_id: ' 78 ', client_order_id: '  ' }),
      orderEvent(5, {}),
    )
    expect([...store.ordersById.keys()]).toEqual(['order:42', 'order:43', 'c3', 'order_id:78'])
    expect(store.lastSeq).toBe(5)
  })

  it('a failed snapshot leaves the store unstarted and stops listening; the next start loads again', async () => {
    const replies = heldCalls('order_snapshot')
    const store = useOrdersStore()
    const first = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    replies[0].reject({ errorCode: 'X', errorMsg: 'down' })
    await expect(first).rejects.toBeTruthy()
    expect(orders.listeners).toBe(0)
    const second = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(2))
    replies[1].resolve({ lastSeq: 0, orders: [order(0, { client_order_id: 'A' })] })
    await second
    expect(store.ordersById.has('A')).toBe(true)
  })

  it('a sign-out empties the store; the next sign-in starts it again with a fresh snapshot', async () => {
    const store = await startedOrders([order(3, { client_order_id: 'A' })])
    store.dehydrate()
    expect([store.ordersById.size, store.lastSeq, orders.listeners]).toEqual([0, 0, 0])
    mockShell.handle('order_snapshot', () => ({ lastSeq: 0, orders: [order(1, { client_order_id: 'B' })] }))
    await store.hydrate()
    expect([...store.ordersById.keys()]).toEqual(['B'])
    orders.push(orderEvent(2, { client_order_id: 'C' }))
    expect(store.ordersById.has('C')).toBe(true)
  })

  it('toasts: one per client order id (its newest), in seq order, English texts', async () => {
    await startedOrders()
    orders.push(
      orderEvent(5, { client_order_id: 'B', order_id: '9', status: 'filled' }),
      orderEvent(3, { client_order_id: 'A', status: 'working' }),
      orderEvent(4, { client_order_id: 'C', status: 'new' }),
      orderEvent(6, { client_order_id: 'D', status: 'bal_cancelled' }),
      orderEvent(7, { client_order_id: ' ', order_id: '1', status: 'filled' }),
    )
    expect(toasts.map((n) => [n.kind, n.title, n.content, n.duration])).toEqual([
      ['info', 'Order A · Working', 'Status: Working', 2000],
      ['success', 'Order 9 · Filled', 'Status: Filled', 2000],
      ['warning', 'Order D · Cancelled', 'Status: Balance Cancelled', 2000],
    ])
  })

  it('a relaunched worker delivering its orders again is no news; a new status or fill is', async () => {
    await startedOrders([
      order(1, { client_order_id: 'A', status: 'working' }),
      order(2, { client_order_id: 'B', status: 'filled', amount_filled: 2 }),
      order(3, { client_order_id: 'C', status: 'rejected' }),
      order(4, { client_order_id: 'D', status: 'part_filled', amount_filled: 1 }),
    ])
    orders.push(
      orderEvent(11, { client_order_id: 'A', status: 'working', remarks: 'replayed' }),
      orderEvent(12, { client_order_id: 'B', status: 'filled', amount_filled: 2 }),
      orderEvent(13, { client_order_id: 'C', status: 'rejected' }),
      orderEvent(14, { client_order_id: 'D', status: 'part_filled', amount_filled: 1 }),
    )
    expect(toasts).toEqual([])
    orders.push(orderEvent(15, { client_order_id: 'D', status: 'part_filled', amount_filled: 2 }), orderEvent(16, { client_order_id: 'A', status: 'filled' }))
    expect(toasts.map((n) => n.title)).toEqual(['Order D · Filled', 'Order A · Filled'])
  })

  it("a rejection's toast gives the reason the order carries and stays as long as an error's", async () => {
    await startedOrders()
    orders.push(
      orderEvent(1, { client_order_id: 'A', status: 'rejected', non_exec_reason: ' Price outside the limit band ' }),
      orderEvent(2, { client_order_id: 'B', status: 'rejected', non_exec_reason: '' }),
    )
    expect(toasts.map((n) => [n.content, n.duration])).toEqual([
      ['Status: Rejected · Reason: Price outside the limit band', 6000],
      ['Status: Rejected', 2000],
    ])
  })

  it('a burst of six filled orders shows the newest five: older ones would leave the screen at once', async () => {
    await startedOrders()
    orders.push(...Array.from({ length: 6 }, (_, i) => orderEvent(i + 1, { client_order_id: `C${i + 1}`, status: 'filled' })))
    expect(toasts.map((n) => n.title)).toEqual(['C2', 'C3', 'C4', 'C5', 'C6'].map((id) => `Order ${id} · Filled`))
  })
})

describe('amends', () => {
  const working = (seq: number, fields: Record<string, unknown>) =>
    order(seq, { client_order_id: 'A', order_type: 'limit', trader_account: 'T1', status: 'working', lots: 2, qty: 2, price1: '72200', ...fields })

  /** Confirms the amend the dialog asks about; gives the dialog's price line and the request that went. */
  async function confirmedAmend(act: () => void) {
    mockShell.handle('append_order_audit_event', (args) => args)
    mockShell.handle('outright_order_ops', () => 'sent')
    act()
    await vi.waitFor(() => expect(activeOrderActionConfirmationRequest.value).not.toBeNull())
    const price = activeOrderActionConfirmationRequest.value!.details.find((d) => d.label === 'Price')?.value
    settleOrderActionConfirm(true)
    await vi.waitFor(() => expect(mockShell.calls.some((c) => c.cmd === 'outright_order_ops')).toBe(true))
    const sent = mockShell.calls.find((c) => c.cmd === 'outright_order_ops') as any
    return { price, payload: sent.args.orderRequest.action.payload }
  }

  it.each([
    ['the quantity after a price change keeps the new price', (shown: any) => amendQty(shown, 3), '72210', { lots: 3, price1: 72210 }],
    ['the price after a quantity change keeps the new quantity', (shown: any) => amendPrice(shown, 'price1', 72220), '72210 -> 72220', { lots: 4, price1: 72220 }],
  ])('%s: built from the store, not from the copy a cell holds', async (_name, act, shownPrice, expected) => {
    const store = await startedOrders([working(1, {})])
    const cellCopy = store.ordersById.get('A')!.order
    orders.push(orderEvent(2, { ...working(2, { price1: '72210', lots: 4, qty: 4 }).order }))
    const { price, payload } = await confirmedAmend(() => act(cellCopy))
    expect(price).toBe(shownPrice)
    expect(payload).toMatchObject({ client_order_id: 'A', ...expected })
  })
})

describe('order rows', () => {
  it('an order going from working to filled leaves Live and enters Completed in the same batch', async () => {
    const store = await startedOrders([order(1, { client_order_id: 'A', status: 'working' }), order(2, { client_order_id: 'B', status: 'part_filled' })])
    const index = new OrderRowIndex()
    index.rebuild(store.ordersById.values())
    expect(index.rowsOf('live').map((r) => r.id)).toEqual(['B', 'A'])
    orders.push(orderEvent(3, { client_order_id: 'A', status: 'filled' }), orderEvent(4, { client_order_id: 'B', status: 'part_filled' }))
    const tx = index.applyDeltas(store.lastBatchDeltas)
    expect({ live: tx.live, completed: tx.completed }).toMatchObject({
      live: { add: [], update: [{ id: 'B' }], remove: [{ id: 'A' }] },
      completed: { add: [{ id: 'A', seq: 3 }], update: [], remove: [] },
    })
  })

  it('orders each section newest first by its time field, ties by seq; empty times last', () => {
    const index = new OrderRowIndex()
    index.rebuild([
      order(1, { client_order_id: 'old', submit_time: '2026-01-02 09:00:00' }),
      order(2, { client_order_id: 'new', submit_time: '2026-01-02 10:00:00' }),
      order(3, { client_order_id: 'none' }),
      order(4, { client_order_id: 'tie', submit_time: '2026-01-02 10:00:00' }),
    ])
    expect(index.rowsOf('live').map((r) => r.id)).toEqual(['tie', 'new', 'old', 'none'])
  })
})

describe('fills store', () => {
  async function startedFills(snapshot: { fills?: unknown[]; normalizationUpdates?: unknown[] } = {}) {
    mockShell.handle('trade_fill_snapshot', () => ({ lastSeq: 0, fills: [], normalizationUpdates: [], ...snapshot }))
    const store = useTradeFillStore()
    await store.ensureStarted()
    return store
  }
  const shown = (store: ReturnType<typeof useTradeFillStore>) => store.snapshotFills.map((f) => [f.seq, f.fill.fill_id ?? null, f.fill.price ?? null])

  it('a snapshot shows each fill corrected; a correction of a fill it does not hold is dropped', async () => {
    const store = await startedFills({
      fills: [fill(1, { fill_id: 'F1', price: 10 }), fill(2, { fill_id: 'F2', price: 20 })],
      normalizationUpdates: [fill(3, { fill_id: ' F2 ', price: 21 }), fill(4, { fill_id: 'F9', price: 99 })],
    })
    expect(shown(store)).toEqual([
      [1, 'F1', 10],
      [3, ' F2 ', 21],
    ])
    fills.push(fillEvent(5, { fill_id: 'F9', price: 90 }))
    expect(store.fillsById.get('fill_id:F9')?.fill.price).toBe(90)
    expect(store.lastSeq).toBe(5)
  })

  it('a correction before its fill waits and is shown as soon as the fill arrives', async () => {
    const store = await startedFills()
    corrections.push(correctionEvent(2, { fill_id: 'F', price: 12 }))
    expect(store.snapshotFills).toEqual([])
    fills.push(fillEvent(1, { fill_id: 'F', price: 11 }))
    expect(shown(store)).toEqual([[2, 'F', 12]])
    expect(store.lastBatchDeltas).toMatchObject([{ prev: null, next: { seq: 2 } }])
    corrections.push(correctionEvent(3, { fill_id: 'F', price: 13 }))
    expect(shown(store)).toEqual([[3, 'F', 13]])
  })

  it('fills without a fill id are a row each; a fill not above the last seq changes nothing', async () => {
    const store = await startedFills()
    fills.push(fillEvent(4, { price: 1 }), fillEvent(3, { price: 2 }))
    expect([...store.fillsById.keys()]).toEqual(['seq:3', 'seq:4'])
    fills.push(fillEvent(4, { fill_id: 'NEW' }))
    expect(store.fillsById.size).toBe(2)
  })

  it('replays fills and corrections that came during the snapshot in seq order, by kind', async () => {
    const replies = heldCalls('trade_fill_snapshot')
    const store = useTradeFillStore()
    const started = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    corrections.push(correctionEvent(8, { fill_id: 'F', price: 8 }))
    fills.push(fillEvent(7, { fill_id: 'F', price: 7 }), fillEvent(1, { fill_id: 'OLD' }))
    replies[0].resolve({ lastSeq: 0, fills: [fill(2, { fill_id: 'G' })], normalizationUpdates: [] })
    await started
    expect(shown(store)).toEqual([
      [2, 'G', null],
      [8, 'F', 8],
    ])
    expect(store.lastSeq).toBe(8)
  })
})
