import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCoalescer, type WorkerMessage } from '@/workers/coalescer'
import { deliveryCap, framesOrTimer, type FrameScheduler } from '@/workers/batchDrain'
import { MarketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import { OrderFillEventWorkerClient } from '@/workers/orderFillEventWorkerClient'
import { marketDataDeliveryCaps, marketDataStreams } from '@/workers/marketDataEventWorkerProtocol'
import { orderFillDeliveryCaps, orderFillStreams } from '@/workers/orderFillEventWorkerProtocol'
import type { StreamSet } from '@/workers/coalescer'
import type { StreamWorkerClientOptions, WorkerPort } from '@/workers/streamWorkerClient'

/** A worker that runs the real coalescing core on the test's fake clock. */
class InProcessWorker implements WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null = null
  terminated = false
  readonly received: WorkerMessage[] = []
  /** How many messages each post carried. */
  readonly postSizes: number[] = []
  private readonly core
  constructor(streams: StreamSet) {
    this.core = createCoalescer(streams, (message) => {
      if (!this.terminated) this.onmessage?.({ data: structuredClone(message) } as MessageEvent)
    })
  }
  postMessage(data: WorkerMessage | WorkerMessage[]) {
    const messages = Array.isArray(data) ? data : [data]
    this.received.push(...messages)
    this.postSizes.push(messages.length)
    this.core.acceptPosted(structuredClone(data))
  }
  terminate() {
    this.terminated = true
  }
}

/** Display frames run only when the test says so. */
class ManualFrames implements FrameScheduler {
  private callbacks = new Map<number, () => void>()
  private next = 1
  request(cb: () => void) {
    this.callbacks.set(this.next, cb)
    return this.next++
  }
  cancel(handle: number) {
    this.callbacks.delete(handle)
  }
  get pending() {
    return this.callbacks.size
  }
  run() {
    const due = [...this.callbacks.values()]
    this.callbacks.clear()
    for (const cb of due) cb()
  }
}

/** The page's event source: emits by hand, as the program sends each topic (a text topic's
 *  event as the text of a list of one), and can be told to fail attaching a topic. */
function eventSource() {
  const handlers = new Map<string, Set<{ handler: (p: any, receivedMs?: number) => void; text: boolean }>>()
  const failing = new Set<string>()
  const attach = (text: boolean) => async (topic: string, handler: (p: any, receivedMs?: number) => void) => {
    await Promise.resolve()
    if (failing.has(topic)) throw new Error(`cannot listen to ${topic}`)
    if (!handlers.has(topic)) handlers.set(topic, new Set())
    const entry = { handler, text }
    handlers.get(topic)!.add(entry)
    return () => void handlers.get(topic)!.delete(entry)
  }
  const source = { events: vi.fn(attach(false)), texts: vi.fn(attach(true)) }
  const entries = (topic: string) => [...(handlers.get(topic) ?? [])]
  return {
    source,
    failing,
    emit: (topic: string, payload: unknown) =>
      entries(topic).forEach(({ handler, text }) => (text ? handler(JSON.stringify([payload]), Date.now()) : handler(payload))),
    /** A run of events as the program sends a text topic's, arriving at `receivedMs`. */
    emitText: (topic: string, text: string, receivedMs = Date.now()) =>
      entries(topic).forEach(({ handler, text: takesText }) => takesText && handler(text, receivedMs)),
    count: (topic: string) => handlers.get(topic)?.size ?? 0,
    attached: () => source.events.mock.calls.length + source.texts.mock.calls.length,
  }
}

/** A client with an in-process worker, hand-run frames and a hand-fed event source. */
function clientSetup<C>(Client: new (options: StreamWorkerClientOptions) => C, streams: StreamSet) {
  const source = eventSource()
  const frames = new ManualFrames()
  const workers: InProcessWorker[] = []
  const client = new Client({
    source: source.source,
    frames,
    createWorker: () => {
      const w = new InProcessWorker(streams)
      workers.push(w)
      return w
    },
  })
  return { source, frames, workers, client }
}

function mdSetup() {
  const setup = clientSetup(MarketDataEventWorkerClient, marketDataStreams)
  const price = (id: string, last = 1) =>
    setup.source.emit('trade:md:price', { kind: 'trade-md-price-update', mdp: { contract_id: id, last } })
  const depth = (id: string) => setup.source.emit('trade:md:dom', { kind: 'trade-md-dom-price-update', dom: { contract_id: id } })
  return { ...setup, price, depth }
}

function ofSetup() {
  const setup = clientSetup(OrderFillEventWorkerClient, orderFillStreams)
  const order = (id: string, status = 'new') =>
    setup.source.emit('trade:orders', { kind: 'trade-order-update', order: { seq: 1, order: { client_order_id: id, status } } })
  const fill = (seq: number) => setup.source.emit('trade:trades:fills', { kind: 'trade-fill-update', fill: { seq, fill: {} } })
  return { ...setup, order, fill }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('per-frame delivery caps', () => {
  it.each([
    [marketDataDeliveryCaps, 1999, 300],
    [marketDataDeliveryCaps, 2000, 700],
    [marketDataDeliveryCaps, 4999, 700],
    [marketDataDeliveryCaps, 5000, 1100],
    [orderFillDeliveryCaps, 1499, 300],
    [orderFillDeliveryCaps, 1500, 600],
    [orderFillDeliveryCaps, 4000, 900],
  ])('backlog %#: %i pending give %i per frame', (caps, backlog, cap) => {
    expect(deliveryCap(caps, backlog)).toBe(cap)
  })
})

describe('market-data client', () => {
  it('forwards only the expected kinds and hands each frame the newest tick per contract', async () => {
    const { client, frames, workers, price, source } = mdSetup()
    const seen: any[] = []
    await client.subscribeMdBatch((batch) => seen.push(batch))
    source.emit('trade:md:price', { kind: 'something-else', mdp: { contract_id: 'X' } })
    price('A', 1)
    price('A', 2)
    price('B', 1)
    await Promise.resolve() // the events of one task travel in one post
    expect(workers[0].received.map((m) => m.type)).toEqual(['topic-text', 'topic-text', 'topic-text', 'topic-text'])
    expect(workers[0].postSizes).toEqual([4])
    await vi.advanceTimersByTimeAsync(22)
    expect(seen).toEqual([])
    frames.run()
    expect(seen).toEqual([{ A: { contract_id: 'A', last: 2 }, B: { contract_id: 'B', last: 1 } }])
  })

  it('posts a long burst of one task in slices of at most 500 messages, in order', async () => {
    const { client, workers, depth } = mdSetup()
    await client.subscribeDomBatch(() => {})
    for (let i = 0; i < 1200; i++) depth(`C${i}`)
    await Promise.resolve()
    depth('C0') // the next task's event goes in a post of its own
    await Promise.resolve()
    expect(workers[0].postSizes).toEqual([500, 500, 200, 1])
    expect(workers[0].received.map((m: any) => m.payload.contract_id)).toEqual([...Array.from({ length: 1200 }, (_, i) => `C${i}`), 'C0'])
  })

  it('takes only batches from its worker: anything else is ignored', async () => {
    const { client, frames, workers } = mdSetup()
    const seen: any[] = []
    await client.subscribeMdBatch((batch) => seen.push(batch))
    const batch = { type: 'md-batch', payload: { A: { contract_id: 'A', last: 3 } } }
    for (const data of [JSON.stringify(batch), null, 7, [batch], { type: 'md-batch', payload: null }, { type: 'other', payload: {} }]) {
      workers[0].onmessage?.({ data } as MessageEvent)
    }
    frames.run()
    expect(seen).toEqual([])
    workers[0].onmessage?.({ data: batch } as MessageEvent)
    frames.run()
    expect(seen).toEqual([batch.payload])
  })

  it('drains a large backlog with the budget of its size, each stream separately', async () => {
    const { client, frames, price, depth } = mdSetup()
    const prices: number[] = []
    const depths: number[] = []
    await client.subscribeMdBatch((b) => prices.push(Object.keys(b).length))
    await client.subscribeDomBatch((b) => depths.push(Object.keys(b).length))
    for (let i = 0; i < 1500; i++) price(`P${i}`)
    for (let i = 0; i < 600; i++) depth(`D${i}`)
    await vi.advanceTimersByTimeAsync(200) // every batch has reached the page
    frames.run() // backlog 2,100: 700 per stream
    expect([prices, depths]).toEqual([[700], [600]])
    frames.run() // backlog 800: 300
    frames.run()
    frames.run()
    expect(prices).toEqual([700, 300, 300, 200])
    expect(frames.pending).toBe(0)
  })

  it('keeps the worker while any handler remains; the last unsubscribe ends it and drops pending data', async () => {
    const { client, frames, workers, price, source } = mdSetup()
    const seen: any[] = []
    const offPrice = await client.subscribeMdBatch(() => {})
    const offDom = await client.subscribeDomBatch((b) => seen.push(b))
    offPrice()
    expect(workers[0].terminated).toBe(false)
    expect(client.started).toBe(true)
    price('A')
    await vi.advanceTimersByTimeAsync(22)
    offDom()
    expect(workers[0].terminated).toBe(true)
    expect(source.count('trade:md:price') + source.count('trade:md:dom')).toBe(0)
    expect(frames.pending).toBe(0)
    // a new subscription starts a fresh worker with empty state
    const later: any[] = []
    await client.subscribeMdBatch((b) => later.push(b))
    expect(workers).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(22)
    frames.run()
    expect(later).toEqual([])
    expect(seen).toEqual([])
  })

  it('two screens subscribing at once share one start and one worker', async () => {
    const { client, workers, source } = mdSetup()
    await Promise.all([client.subscribeMdBatch(() => {}), client.subscribeDomBatch(() => {})])
    expect(workers).toHaveLength(1)
    expect(source.attached()).toBe(2)
  })

  it('a failed listener attach rejects the subscription, ends the worker, and the next subscription starts afresh', async () => {
    const { client, workers, source } = mdSetup()
    source.failing.add('trade:md:dom')
    await expect(client.subscribeMdBatch(() => {})).rejects.toThrow('cannot listen to trade:md:dom')
    expect(client.started).toBe(false)
    expect(workers[0].terminated).toBe(true)
    expect(source.count('trade:md:price')).toBe(0)
    source.failing.clear()
    await client.subscribeMdBatch(() => {})
    expect(client.started).toBe(true)
    expect(workers).toHaveLength(2)
  })

  it('a subscriber that arrives as the last one leaves still gets a running worker', async () => {
    const { client, workers } = mdSetup()
    const first = client.subscribeMdBatch(() => {})
    const second = client.subscribeDomBatch(() => {})
    ;(await first)() // the only subscriber so far leaves before the second is added
    await second
    expect(client.started).toBe(true)
    expect(workers.at(-1)!.terminated).toBe(false)
  })
})

describe('market-data stream from event to subscriber', () => {
  async function subscribed() {
    const setup = mdSetup()
    const prices: Record<string, any>[] = []
    const depths: Record<string, any>[] = []
    await setup.client.subscribeMdBatch((b) => prices.push(b))
    await setup.client.subscribeDomBatch((b) => depths.push(b))
    // What the worker posted, as the keys of each batch message, before the page drains it.
    const posted: string[][] = []
    const onmessage = setup.workers[0].onmessage!
    setup.workers[0].onmessage = (event) => {
      posted.push(Object.keys(event.data.payload))
      onmessage(event)
    }
    return { ...setup, prices, depths, posted, sizes: (list: Record<string, any>[]) => list.map((b) => Object.keys(b).length) }
  }

  it('a thousand ticks of one contract within 22 ms reach the subscribers as one record, the last', async () => {
    const { price, frames, prices } = await subscribed()
    for (let i = 1; i <= 1000; i++) price('X', i)
    await vi.advanceTimersByTimeAsync(22)
    frames.run()
    expect(prices).toEqual([{ X: { contract_id: 'X', last: 1000 } }])
  })

  it.each([
    ['a new contract (price) flushes at once', (s: any) => s.price('NEW')],
    ['a new contract (depth) flushes at once', (s: any) => s.depth('NEW')],
  ])('with 499 pending, %s', async (_name, send) => {
    const s = await subscribed()
    for (let i = 0; i < 499; i++) s.price(`P${i}`)
    await vi.advanceTimersByTimeAsync(5)
    send(s)
    await vi.advanceTimersByTimeAsync(0)
    expect(s.posted.flat()).toHaveLength(500)
  })

  it('with 499 pending, a tick of a pending contract only replaces its record and waits for the window', async () => {
    const s = await subscribed()
    for (let i = 0; i < 499; i++) s.price(`P${i}`, 1)
    await vi.advanceTimersByTimeAsync(5)
    s.price('P0', 2)
    await vi.advanceTimersByTimeAsync(1)
    expect(s.posted).toEqual([])
    await vi.advanceTimersByTimeAsync(16)
    s.frames.run()
    expect([s.posted.map((keys) => keys.length), s.prices[0].P0.last]).toEqual([[499], 2])
  })

  it('600 contracts pending go out as the first 500 in order, then the other 100', async () => {
    const { price, posted } = await subscribed()
    const ids = Array.from({ length: 600 }, (_, i) => `C${i}`)
    ids.forEach((id) => price(id))
    await vi.advanceTimersByTimeAsync(0)
    expect(posted).toEqual([ids.slice(0, 500)])
    await vi.advanceTimersByTimeAsync(22)
    expect(posted).toEqual([ids.slice(0, 500), ids.slice(500)])
  })

  it('a blank contract id is dropped but opens the flush window', async () => {
    const { source, price, frames, prices } = await subscribed()
    source.emit('trade:md:price', { kind: 'trade-md-price-update', mdp: { contract_id: '  ' } })
    await vi.advanceTimersByTimeAsync(10)
    price('X')
    await vi.advanceTimersByTimeAsync(12)
    frames.run()
    expect(prices).toEqual([{ X: { contract_id: 'X', last: 1 } }])
  })

  it('a run of prices sent as text reaches the worker in one message, each record stamped with its arrival', async () => {
    const { source, frames, workers, prices } = await subscribed()
    const event = (contract_id: string, last: number, latency: object = {}) => ({ kind: 'trade-md-price-update', mdp: { contract_id, last, latency } })
    const run = [
      event('A', 1, { backend_emitted_ms: 1700000000100.7 }),
      event(' ', 2),
      { kind: 'trade-md-price-metadata-update', mdp: { contract_id: 'M', last: 0, latency: {} } },
      event('B', 3),
      event('A', 4, { backend_emitted_ms: 1700000000101 }),
    ]
    source.emitText('trade:md:price', JSON.stringify(run), 1700000000105)
    await vi.advanceTimersByTimeAsync(22)
    frames.run()
    expect(workers[0].postSizes).toEqual([1])
    expect(prices).toEqual([
      {
        A: { contract_id: 'A', last: 4, latency: { backend_emitted_ms: 1700000000101, frontend_received_ms: 1700000000105 } },
        B: { contract_id: 'B', last: 3, latency: { frontend_received_ms: 1700000000105 } },
      },
    ])
  })

  it('an unreadable text is logged and dropped, and the next one is handled', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const { source, frames, prices } = await subscribed()
    for (const unreadable of ['[{"kind":"trade-md-price-update","mdp":{"contract_id":"A"', '{"kind":"trade-md-price-update"}'])
      source.emitText('trade:md:price', unreadable)
    source.emitText('trade:md:price', JSON.stringify([{ kind: 'trade-md-price-update', mdp: { contract_id: 'B', last: 7 } }]), 9)
    await vi.advanceTimersByTimeAsync(22)
    frames.run()
    expect(prices).toEqual([{ B: { contract_id: 'B', last: 7 } }])
    expect(error).toHaveBeenCalledTimes(2)
    expect(String(error.mock.calls[0][0])).toContain('unreadable events on trade:md:price')
    error.mockRestore()
  })

  it.each([
    [2500, 700],
    [1999, 300],
  ])('with %i contracts pending on the page, the next frame hands on %i prices and as many books', async (pending, cap) => {
    const { price, depth, frames, prices, depths, sizes } = await subscribed()
    for (let i = 0; i < Math.ceil(pending / 2); i++) price(`P${i}`)
    for (let i = 0; i < Math.floor(pending / 2); i++) depth(`D${i}`)
    await vi.advanceTimersByTimeAsync(200)
    frames.run()
    expect([sizes(prices), sizes(depths)]).toEqual([[cap], [cap]])
  })
})

describe('orders-and-fills client', () => {
  it('delivers orders as a list, newest per client order id, never the ones without an id', async () => {
    const { client, frames, order } = ofSetup()
    const seen: any[][] = []
    await client.subscribeOrdersBatch((orders) => seen.push(orders))
    order('O1', 'new')
    order('', 'lost')
    order('  ', 'lost')
    order('O2', 'new')
    order('O1', 'filled')
    await vi.advanceTimersByTimeAsync(22)
    frames.run()
    expect(seen).toHaveLength(1)
    expect(seen[0].map((e) => [e.order.order.client_order_id, e.order.order.status])).toEqual([
      ['O1', 'filled'],
      ['O2', 'new'],
    ])
  })

  it('hands fills on in exactly their arrival order across batches and frames', async () => {
    const { client, frames, fill } = ofSetup()
    const order: number[] = []
    const frameSizes: number[] = []
    await client.subscribeFillsBatch((fills) => {
      frameSizes.push(fills.length)
      order.push(...fills.map((f) => f.fill.seq))
    })
    for (let i = 0; i < 700; i++) fill(i)
    await vi.advanceTimersByTimeAsync(0)
    frames.run()
    for (let i = 700; i < 1600; i++) fill(i)
    await vi.advanceTimersByTimeAsync(100)
    while (frames.pending) frames.run()
    expect(order).toEqual(Array.from({ length: 1600 }, (_, i) => i))
    expect(Math.max(...frameSizes)).toBeLessThanOrEqual(600)
  })

  it('routes fill normalizations to their own subscribers', async () => {
    const { client, frames, source } = ofSetup()
    const fills: any[] = []
    const norms: any[] = []
    await client.subscribeFillsBatch((f) => fills.push(...f))
    await client.subscribeFillNormalizationsBatch((n) => norms.push(...n))
    source.emit('trade:trades:fills', { kind: 'trade-fill-normalization-update', fill: { seq: 7, fill: {} } })
    await vi.advanceTimersByTimeAsync(22)
    frames.run()
    expect(fills).toEqual([])
    expect(norms.map((n) => n.fill.seq)).toEqual([7])
  })

  it('a failed start removes the handler it added and passes the failure on', async () => {
    const { client, source, workers } = ofSetup()
    source.failing.add('trade:orders')
    await expect(client.subscribeOrdersBatch(() => {})).rejects.toThrow('cannot listen')
    expect(workers[0].terminated).toBe(true)
    source.failing.clear()
    const off = await client.subscribeFillsBatch(() => {})
    off() // were the failed handler still held, the worker would outlive this
    expect(client.started).toBe(false)
  })

  it.each([
    [2000, 600],
    [5000, 900],
  ])('with %i order updates waiting one frame delivers %i', async (waiting, delivered) => {
    const { client, frames, order } = ofSetup()
    const sizes: number[] = []
    await client.subscribeOrdersBatch((orders) => sizes.push(orders.length))
    for (let i = 0; i < waiting; i++) order(`O${i}`)
    await vi.advanceTimersByTimeAsync(100)
    frames.run()
    expect(sizes).toEqual([delivered])
  })

  it('between worker batches the page keeps the higher seq of an order', async () => {
    const { client, frames, workers } = ofSetup()
    const seen: any[] = []
    await client.subscribeOrdersBatch((orders) => seen.push(...orders))
    const batch = (seq: number, status: string) =>
      workers[0].onmessage?.({ data: { type: 'order-batch', payload: { A: { order: { seq, order: { client_order_id: 'A', status } } } } } } as MessageEvent)
    batch(9, 'filled')
    batch(8, 'working')
    frames.run()
    expect(seen.map((e) => e.order.order.status)).toEqual(['filled'])
  })
})

describe('frames of a hidden window', () => {
  it('a request runs at the next frame, or 250 ms later when no frame comes; never twice', () => {
    const frames = new ManualFrames()
    const scheduler = framesOrTimer(frames)
    const ran: string[] = []
    scheduler.request(() => ran.push('a'))
    frames.run()
    vi.advanceTimersByTime(250)
    scheduler.request(() => ran.push('b'))
    vi.advanceTimersByTime(249)
    expect(ran).toEqual(['a'])
    vi.advanceTimersByTime(1)
    frames.run()
    const cancelled = scheduler.request(() => ran.push('c'))
    scheduler.cancel(cancelled)
    vi.advanceTimersByTime(1000)
    frames.run()
    expect(ran).toEqual(['a', 'b'])
  })
})
