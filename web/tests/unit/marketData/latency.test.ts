import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetStreams, streams } from './streamFake'
import { addSample, readLatency, statFigures } from '@/stores/latencyReading'

vi.mock('@/events/streamBatches', () => import('./streamFake').then((m) => m.streamBatchesFake))

import { LATENCY_HISTORY_LIMIT, useLatencyMonitorStore } from '@/stores/latencyMonitor'

const marks = (zelk: number | null, nats: number, be: number, emit: number, fe: number, rendered?: number) => ({
  ...(zelk === null ? {} : { zelk_received_ms: zelk }),
  sent_to_nats_ms: nats,
  backend_received_ms: be,
  backend_emitted_ms: emit,
  frontend_received_ms: fe,
  ...(rendered === undefined ? {} : { frontend_rendered_ms: rendered }),
})

beforeEach(() => {
  setActivePinia(createPinia())
  resetStreams()
})

describe('reading latency marks', () => {
  it.each([
    ['every mark', marks(0, 3, 4, 5, 8, 9), 'ws→nats 3ms · nats→be 1ms · be emit 1ms · emit→fe 3ms · fe→render 1ms · total 9ms', 9, 3],
    ['not rendered yet: the total runs to receipt', marks(0, 3, 4, 5, 8), 'ws→nats 3ms · nats→be 1ms · be emit 1ms · emit→fe 3ms · total 8ms', 8, 3],
    ['no worker mark (a CQG connection): no total, no ws→nats', marks(null, 3, 4, 5, 8, 9), 'nats→be 1ms · be emit 1ms · emit→fe 3ms · fe→render 1ms', undefined, 3],
    ['fractions read as whole milliseconds', marks(0.9, 3.7, 4.2, 5, 8.99, 9.5), 'ws→nats 3ms · nats→be 1ms · be emit 1ms · emit→fe 3ms · fe→render 1ms · total 9ms', 9, 3],
    ['only the worker marks', { zelk_received_ms: 10, sent_to_nats_ms: 12 }, 'ws→nats 2ms · total 2ms', 2, undefined],
    ['nothing to pair', { backend_received_ms: 10 }, '', undefined, undefined],
  ])('%s', (_name, input, summary, total, emitToFe) => {
    expect(readLatency(input)).toEqual({ summary, total, emitToFe })
  })

  it('adds samples into count, running total, minimum, maximum and last; an absent one is skipped', () => {
    let stat = addSample(null, undefined)
    expect(stat).toBeNull()
    for (const sample of [7, 3.4, undefined, 12.6]) stat = addSample(stat, sample)
    expect(stat).toEqual({ count: 3, total: 23, min: 3.4, max: 12.6, last: 12.6 })
    expect(statFigures(stat)).toEqual({ avg: 8, min: 3, max: 13, last: 13 })
    expect(statFigures(null)).toBeNull()
  })
})

describe('latency monitor', () => {
  it('reads the last record of each stream and stamps it rendered', async () => {
    const store = useLatencyMonitorStore()
    await store.ensureStarted()
    const last = marks(0, 3, 4, 5, 8)
    streams.md.deliver({ A: { contract_id: 'A', latency: marks(0, 1, 1, 1, 1) }, B: { contract_id: 'B', latency: last } })
    expect(store.lastLatency.md_price).toMatch(/^ws→nats 3ms .* total 8ms$/)
    expect(last).toHaveProperty('frontend_rendered_ms')
    streams.orders.deliver([{ order: { seq: 1, order: { latency: marks(10, 11, 12, 13, 20) } } }] as any)
    streams.fills.deliver([{ fill: { seq: 1, fill: { latency: marks(null, 1, 2, 3, 4) } } }] as any)
    streams.dom.deliver({ A: { contract_id: 'A' } })
    expect(store.lastLatency).toEqual({
      md_price: expect.any(String),
      md_dom: null,
      order: 'ws→nats 1ms · nats→be 1ms · be emit 1ms · emit→fe 7ms · total 10ms',
      fill: 'nats→be 1ms · be emit 1ms · emit→fe 1ms',
    })
    expect(store.stats.fill.total).toBeNull()
    expect(store.stats.fill.emit_to_fe).toMatchObject({ count: 1, last: 1 })
    expect(store.stats.md_dom.history).toEqual([])
  })

  it('keeps the last hundred samples per stream, and stop clears everything and listens no more', async () => {
    const store = useLatencyMonitorStore()
    await store.ensureStarted()
    for (let i = 0; i < LATENCY_HISTORY_LIMIT + 20; i++) streams.md.deliver({ A: { contract_id: 'A', latency: marks(0, i, i, i, i) } })
    expect(store.stats.md_price.history).toHaveLength(LATENCY_HISTORY_LIMIT)
    expect(store.stats.md_price.history[0].total).toBe(20)
    expect(store.stats.md_price.total?.count).toBe(LATENCY_HISTORY_LIMIT + 20)
    store.stop()
    expect([store.lastLatency.md_price, store.stats.md_price.total, store.stats.md_price.history.length, streams.md.listening]).toEqual([null, null, 0, 0])
  })
})
