import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCoalescer, type WorkerMessage } from '@/workers/coalescer'
import { marketDataStreams } from '@/workers/marketDataEventWorkerProtocol'
import { orderFillStreams } from '@/workers/orderFillEventWorkerProtocol'

const tick = (contract_id: unknown, price = 1) => ({ type: 'md-event', payload: { contract_id, price } })
const dom = (contract_id: string) => ({ type: 'dom-event', payload: { contract_id } })
const order = (client_order_id: unknown, status = 'new') => ({
  type: 'order-event',
  payload: { kind: 'trade-order-update', order: { seq: 1, order: { client_order_id, status } } },
})
const fill = (id: number) => ({ type: 'fill-event', payload: { kind: 'trade-fill-update', fill: { seq: id, fill: { id } } } })

function harness(streams = marketDataStreams) {
  const posted: WorkerMessage<any>[] = []
  const coalescer = createCoalescer(streams, (m) => posted.push(m))
  return { posted, coalescer }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('market-data coalescing', () => {
  it('keeps only the newest tick of a contract within one window', () => {
    const { posted, coalescer } = harness()
    for (let i = 1; i <= 10; i++) coalescer.accept(tick('C1', i))
    vi.advanceTimersByTime(21)
    expect(posted).toEqual([])
    vi.advanceTimersByTime(1)
    expect(posted).toEqual([{ type: 'md-batch', payload: { C1: { contract_id: 'C1', price: 10 } } }])
  })

  it('treats a key with surrounding spaces as the same key and drops missing or blank keys', () => {
    const { posted, coalescer } = harness()
    coalescer.accept(tick(' C1 ', 1))
    coalescer.accept(tick('C1', 2))
    coalescer.accept(tick('   ', 3))
    coalescer.accept(tick(undefined, 4))
    coalescer.accept({ type: 'md-event', payload: null })
    vi.advanceTimersByTime(22)
    expect(posted).toHaveLength(1)
    expect(Object.keys(posted[0].payload)).toEqual(['C1'])
    expect(posted[0].payload.C1.price).toBe(2)
  })

  it('a replaced entry keeps its first-pending place', () => {
    const { posted, coalescer } = harness()
    coalescer.accept(tick('A', 1))
    coalescer.accept(tick('B', 1))
    coalescer.accept(tick('A', 2))
    vi.advanceTimersByTime(22)
    expect(Object.entries(posted[0].payload)).toEqual([
      ['A', { contract_id: 'A', price: 2 }],
      ['B', { contract_id: 'B', price: 1 }],
    ])
  })

  it('later events do not stretch the 22 ms window', () => {
    const { posted, coalescer } = harness()
    coalescer.accept(tick('A'))
    vi.advanceTimersByTime(15)
    coalescer.accept(tick('B'))
    vi.advanceTimersByTime(7)
    expect(posted).toHaveLength(1)
    expect(Object.keys(posted[0].payload)).toEqual(['A', 'B'])
  })

  it('499 pending wait for the timer; the 500th (prices and depth together) flushes with zero delay', () => {
    const { posted, coalescer } = harness()
    for (let i = 0; i < 250; i++) coalescer.accept(tick(`P${i}`))
    for (let i = 0; i < 249; i++) coalescer.accept(dom(`D${i}`))
    vi.advanceTimersByTime(10)
    expect(posted).toEqual([])
    coalescer.accept(dom('D249'))
    vi.advanceTimersByTime(0)
    expect(posted.map((m) => [m.type, Object.keys(m.payload).length])).toEqual([
      ['md-batch', 250],
      ['dom-batch', 250],
    ])
    // the cancelled window never fires a second, empty flush
    vi.advanceTimersByTime(100)
    expect(posted).toHaveLength(2)
  })

  it('1,200 pending go out as 500, 500 after a zero delay, then 200 after 22 ms, in first-pending order', () => {
    const { posted, coalescer } = harness()
    const ids = Array.from({ length: 1200 }, (_, i) => `K${i}`)
    for (const id of ids) coalescer.accept(tick(id))
    vi.advanceTimersByTime(0)
    expect(posted.map((m) => Object.keys(m.payload).length)).toEqual([500])
    vi.advanceTimersByTime(1) // the next zero-delay task (the fake clock runs a nested one a tick later)
    expect(posted.map((m) => Object.keys(m.payload).length)).toEqual([500, 500])
    vi.advanceTimersByTime(21)
    expect(posted).toHaveLength(2)
    vi.advanceTimersByTime(1)
    expect(posted.map((m) => Object.keys(m.payload).length)).toEqual([500, 500, 200])
    expect(posted.flatMap((m) => Object.keys(m.payload))).toEqual(ids)
  })

  it('ignores empty and unknown messages', () => {
    const { posted, coalescer } = harness()
    coalescer.accept(null)
    coalescer.accept({ type: 'order-event', payload: {} })
    vi.advanceTimersByTime(100)
    expect(posted).toEqual([])
    expect(coalescer.pendingCount()).toBe(0)
  })
})

describe('orders-and-fills coalescing', () => {
  it('keeps the newest state per client order id and drops orders without one', () => {
    const { posted, coalescer } = harness(orderFillStreams)
    coalescer.accept(order('O1', 'new'))
    coalescer.accept(order('', 'lost'))
    coalescer.accept(order(' ', 'lost'))
    coalescer.accept(order(undefined, 'lost'))
    coalescer.accept(order('O1', 'filled'))
    vi.advanceTimersByTime(22)
    expect(posted).toHaveLength(1)
    expect(posted[0].type).toBe('order-batch')
    expect(Object.keys(posted[0].payload)).toEqual(['O1'])
    expect(posted[0].payload.O1.order.order.status).toBe('filled')
  })

  it('never drops or reorders fills, even past one message', () => {
    const { posted, coalescer } = harness(orderFillStreams)
    for (let i = 0; i < 1100; i++) coalescer.accept(fill(i))
    coalescer.accept({ type: 'fill-normalization-event', payload: { kind: 'trade-fill-normalization-update', n: 1 } })
    vi.advanceTimersByTime(100)
    const fills = posted.filter((m) => m.type === 'fill-batch')
    expect(fills.map((m) => m.payload.length)).toEqual([500, 500, 100])
    expect(fills.flatMap((m) => m.payload.map((f: any) => f.fill.seq))).toEqual(Array.from({ length: 1100 }, (_, i) => i))
    expect(posted.filter((m) => m.type === 'fill-normalization-batch')).toHaveLength(1)
  })

  it('posts at most one message of each type per flush', () => {
    const { posted, coalescer } = harness(orderFillStreams)
    for (let i = 0; i < 600; i++) coalescer.accept(order(`O${i}`))
    for (let i = 0; i < 10; i++) coalescer.accept(fill(i))
    vi.advanceTimersByTime(0)
    expect(posted.map((m) => m.type)).toEqual(['order-batch', 'fill-batch'])
    expect(Object.keys(posted[0].payload)).toHaveLength(500)
  })

  it('keys orders as the store does and keeps the higher seq of one order, whatever arrives last', () => {
    const { posted, coalescer } = harness(orderFillStreams)
    const versioned = (seq: number, fields: Record<string, unknown>) => ({
      type: 'order-event',
      payload: { kind: 'trade-order-update', order: { seq, order: { contract_id: 'X', ...fields } } },
    })
    coalescer.accept(versioned(5, { client_order_id: ' c1 ', status: 'filled' }))
    coalescer.accept(versioned(4, { client_order_id: 'c1', status: 'working' }))
    coalescer.accept(versioned(6, { contract_id: 'STRATEGY\\S\\1', order_id: '42', client_order_id: 'c2' }))
    coalescer.accept(versioned(7, { order_id: ' 77 ' }))
    coalescer.accept(versioned(8, { client_order_id: 'c3', status: 'a' }))
    coalescer.accept(versioned(8, { client_order_id: 'c3', status: 'b' }))
    vi.advanceTimersByTime(22)
    const batch = posted[0].payload
    expect(Object.keys(batch)).toEqual(['c1', 'order:42', 'order_id:77', 'c3'])
    expect([batch.c1.order.seq, batch.c3.order.order.status]).toEqual([5, 'b'])
  })
})
