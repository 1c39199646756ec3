import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { heldCalls, mockShell } from '../mockShell'
import { setNotifier } from '@/errors/notify'
import { resetStreams, streams } from './streamFake'

vi.mock('@/events/streamBatches', () => import('./streamFake').then((m) => m.streamBatchesFake))

import { useMarketDataStore } from '@/stores/marketData'
import { useMarketDataDomStore } from '@/stores/marketDataDom'

const price = (contract_id: string, last_price = 1, latency: Record<string, number> = {}) => ({ contract_id, last_price, latency })
const metadata = (contract_id: string, price_decimals: unknown) =>
  mockShell.emit('trade:md:price-metadata', { kind: 'trade-md-price-metadata-update', metadata: { contract_id, price_decimals } })
const snapshotCalls = () => mockShell.calls.filter((c) => c.cmd === 'md_price_decimals_snapshot').length

let warn: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
  resetStreams()
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  setNotifier(null)
  vi.restoreAllMocks()
})

async function startedStore(snapshot: Record<string, unknown> = {}) {
  mockShell.handle('md_price_decimals_snapshot', async () => snapshot)
  const store = useMarketDataStore()
  await store.ensureStarted()
  return store
}

describe('price store start', () => {
  it('two screens starting at once share one snapshot command and both finish after it', async () => {
    const replies = heldCalls('md_price_decimals_snapshot')
    const store = useMarketDataStore()
    let done = 0
    const starts = [store.ensureStarted(), store.ensureStarted()].map((p) => p.then(() => done++))
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    expect(done).toBe(0)
    replies[0].resolve({ X: 2 })
    await Promise.all(starts)
    await store.ensureStarted()
    expect([snapshotCalls(), streams.md.listen.mock.calls.length, mockShell.listenerCount('trade:md:price-metadata')]).toEqual([1, 1, 1])
    expect(store.getPriceDecimals('X')).toBe(2)
  })

  it('a failed snapshot is logged, and the store stays started with decimals from later events', async () => {
    mockShell.handle('md_price_decimals_snapshot', async () => {
      throw { errorCode: 'BR0001', message: 'not ready' }
    })
    const store = useMarketDataStore()
    await store.ensureStarted()
    expect(warn).toHaveBeenCalledWith('[MarketDataStore] failed to seed price decimals snapshot', expect.anything())
    metadata('X', 3)
    expect(store.getPriceDecimals('X')).toBe(3)
    await store.ensureStarted()
    expect(snapshotCalls()).toBe(1)
  })

  it('a listener that cannot attach fails the start, detaches the other, and the next call starts again', async () => {
    const store = useMarketDataStore()
    mockShell.handle('md_price_decimals_snapshot', async () => ({}))
    streams.md.failNextAttach()
    await expect(store.ensureStarted()).rejects.toThrow('cannot listen')
    expect(mockShell.listenerCount('trade:md:price-metadata')).toBe(0)
    await store.ensureStarted()
    expect([streams.md.listening, mockShell.listenerCount('trade:md:price-metadata')]).toEqual([1, 1])
  })

  it('a stop during the start discards what the start attaches, and forgets subscribers', async () => {
    const replies = heldCalls('md_price_decimals_snapshot')
    const store = useMarketDataStore()
    const seen: unknown[] = []
    store.subscribeBatch((b) => seen.push(b))
    const running = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    store.stop()
    replies[0].resolve({})
    await running
    expect([streams.md.listening, mockShell.listenerCount('trade:md:price-metadata')]).toEqual([0, 0])
    mockShell.handle('md_price_decimals_snapshot', async () => ({}))
    await store.ensureStarted()
    streams.md.deliver({ X: price('X') })
    expect(seen).toEqual([])
  })
})

describe('price decimals merge', () => {
  type Event = readonly [string, unknown]
  it.each<[string, Event[], Record<string, unknown>, Event[], string, number | undefined]>([
    ['a snapshot after a larger event keeps the larger', [['X', 4]], { X: 2 }, [], 'X', 4],
    ['a later smaller event keeps the value', [], { X: 4 }, [['X', 3]], 'X', 4],
    ['a later larger event raises it', [], { X: 4 }, [['X', 3], ['X', 5]], 'X', 5],
    ['a padded snapshot key is stored trimmed', [], { ' X ': 2 }, [], 'X', 2],
    ['a negative snapshot value is ignored', [], { X: -1 }, [], 'X', undefined],
    ['a text value is ignored', [], { X: '2' }, [], 'X', undefined],
    ['zero is a value', [], { X: 0 }, [], 'X', 0],
    ['a blank event id is ignored', [], {}, [['  ', 2]], '  ', undefined],
    ['an event with a padded id lands on the trimmed id', [], {}, [[' Y ', 1]], 'Y', 1],
    ['a negative event value is ignored', [], {}, [['Y', -2]], 'Y', undefined],
  ])('%s', async (_name, before, snapshot, after, id, expected) => {
    const replies = heldCalls('md_price_decimals_snapshot')
    const store = useMarketDataStore()
    const started = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    for (const [eventId, value] of before) metadata(eventId, value)
    replies[0].resolve(snapshot)
    await started
    for (const [eventId, value] of after) metadata(eventId, value)
    expect(store.getPriceDecimals(id)).toBe(expected)
  })

  it('passes on only metadata events of the update kind', async () => {
    const store = await startedStore()
    mockShell.emit('trade:md:price-metadata', { kind: 'other', metadata: { contract_id: 'X', price_decimals: 2 } })
    expect(store.getPriceDecimals('X')).toBeUndefined()
  })
})

describe('price batches', () => {
  it('stores every record, hands the same map to each subscriber once, and stamps only the last record', async () => {
    const store = await startedStore()
    const first: unknown[] = []
    const second: unknown[] = []
    store.subscribeBatch((b) => first.push(b))
    store.subscribeBatch((b) => second.push(b))
    const r1 = price('X', 10, { frontend_received_ms: 5 })
    const r2 = price('Y', 20, { frontend_received_ms: 6 })
    const batch = { X: r1, Y: r2 }
    streams.md.deliver(batch)
    expect(first).toEqual([batch])
    expect(second[0]).toBe(batch)
    expect([store.getBySymbol('X'), store.getBySymbol(' Y ')]).toEqual([r1, r2])
    expect(r1.latency).not.toHaveProperty('frontend_rendered_ms')
    expect(r2.latency.frontend_rendered_ms).toBeGreaterThan(0)
  })

  it('a newer record replaces the stored one whole', async () => {
    const store = await startedStore()
    streams.md.deliver({ X: { ...price('X', 1), bid_price: 3 } })
    const newer = price('X', 2)
    streams.md.deliver({ X: newer })
    expect(store.getBySymbol('X')).toBe(newer)
  })

  it('a blank contract id is neither stored nor looked up, yet subscribers get its batch', async () => {
    const store = await startedStore()
    const seen: unknown[] = []
    const unsubscribe = store.subscribeBatch((b) => seen.push(b))
    streams.md.deliver({ ' ': price('  ') })
    expect([store.getBySymbol(''), store.getBySymbol('  '), store.prices.size, seen.length]).toEqual([undefined, undefined, 0, 1])
    unsubscribe()
    streams.md.deliver({ X: price('X') })
    expect(seen).toHaveLength(1)
  })

  it('a failing subscriber neither stops the others nor the stamp', async () => {
    const store = await startedStore()
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const seen: unknown[] = []
    store.subscribeBatch(() => {
      throw new Error('broken screen')
    })
    store.subscribeBatch((b) => seen.push(b))
    const record = price('X', 1, {})
    streams.md.deliver({ X: record })
    expect(seen).toHaveLength(1)
    expect(record.latency).toHaveProperty('frontend_rendered_ms')
  })

  it('reset empties prices and decimals', async () => {
    const store = await startedStore({ X: 2 })
    streams.md.deliver({ X: price('X') })
    store.reset()
    expect([store.getBySymbol('X'), store.getPriceDecimals('X')]).toEqual([undefined, undefined])
  })
})

describe('depth store', () => {
  const book = (contract_id: string, latency: Record<string, number> = {}) => ({ contract_id, bid_dom: [], offer_dom: [], latency })

  it('starts once, stores books by trimmed id, hands batches on and stamps the last book', async () => {
    const store = useMarketDataDomStore()
    await Promise.all([store.ensureStarted(), store.ensureStarted()])
    expect(streams.dom.listen).toHaveBeenCalledTimes(1)
    const seen: unknown[] = []
    store.subscribeBatch((b) => seen.push(b))
    const a = book(' A ')
    const blank = book('')
    const b = book('B')
    streams.dom.deliver({ A: a, '': blank, B: b })
    expect([store.getBySymbol('A'), store.getBySymbol('B'), store.getBySymbol(''), store.books.size, seen.length]).toEqual([a, b, null, 2, 1])
    expect([a.latency.frontend_rendered_ms, b.latency.frontend_rendered_ms > 0]).toEqual([undefined, true])
    store.reset()
    expect(store.getBySymbol('A')).toBeNull()
  })

  it('stop ends listening and drops subscribers; a later start listens again', async () => {
    const store = useMarketDataDomStore()
    await store.ensureStarted()
    const seen: unknown[] = []
    store.subscribeBatch((b) => seen.push(b))
    store.stop()
    expect(streams.dom.listening).toBe(0)
    await store.ensureStarted()
    streams.dom.deliver({ A: book('A') })
    expect([seen.length, store.getBySymbol('A')?.contract_id]).toEqual([0, 'A'])
  })
})
