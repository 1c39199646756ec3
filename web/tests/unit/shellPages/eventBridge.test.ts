import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockShell } from '../mockShell'
import { listenAppEvent } from '@/events/appEvents'
import { tagLatencyOnReceipt } from '@/events/latencyStamp'
import {
  listenTradeMdGreeks,
  listenTradeMdSurface,
  listenTraderPositionsBatch,
  listenWsErrors,
  tradeWsConnectionEvent,
} from '@/events/listeners'
import { setNotifier } from '@/errors/notify'

beforeEach(() => mockShell.reset())

describe('latency tagging on receipt', () => {
  it('truncates numbers, keeps null, turns big integers into numbers, drops other forms and stamps the arrival', () => {
    const event = {
      kind: 'trade-md-price-update',
      mdp: {
        contract_id: 'C1',
        latency: { backend_emitted_ms: 1700000000123.9, zelk_received_ms: null, sent_to_nats_ms: 5n, compute_started_ms: 'x', compute_finished_ms: Infinity },
      },
    }
    tagLatencyOnReceipt(event, 42)
    expect(event.mdp.latency).toEqual({ backend_emitted_ms: 1700000000123, zelk_received_ms: null, sent_to_nats_ms: 5, frontend_received_ms: 42 })
  })

  it.each([
    ['trade-fill-update', { fill: { seq: 1, fill: { latency: {} } } }, (e: any) => e.fill.fill.latency],
    ['trade-order-update', { order: { seq: 1, order: { latency: {} } } }, (e: any) => e.order.order.latency],
    ['trade-md-dom-price-update', { dom: { latency: {} } }, (e: any) => e.dom.latency],
  ])('%s finds its record', (kind, body, latency) => {
    const event = { kind, ...body }
    tagLatencyOnReceipt(event, 7)
    expect(latency(event)).toEqual({ frontend_received_ms: 7 })
  })

  it('delivers an event without a latency record unchanged, and only its own kind', async () => {
    const seen: unknown[] = []
    await listenTradeMdGreeks((event) => void seen.push(event))
    const greeks = { kind: 'trade-md-greeks-update', greeks: { contract_id: 'C' } }
    mockShell.emit('trade:md:greeks', { kind: 'other' })
    mockShell.emit('trade:md:greeks', greeks)
    await vi.waitFor(() => expect(seen).toEqual([{ kind: 'trade-md-greeks-update', greeks: { contract_id: 'C' } }]))
  })

  it('stamps before the handler runs', async () => {
    let stamped: unknown
    await listenAppEvent('trade:md:price', (event: any) => void (stamped = event.mdp.latency.frontend_received_ms))
    mockShell.emit('trade:md:price', { kind: 'trade-md-price-update', mdp: { latency: {} } })
    await vi.waitFor(() => expect(typeof stamped).toBe('number'))
  })
})

describe('topic listeners', () => {
  afterEach(() => setNotifier(null))

  it('a surface batch without updates reaches the handler as an empty list', async () => {
    const seen: unknown[] = []
    await listenTradeMdSurface((updates) => seen.push(updates))
    mockShell.emit('trade:md:surface', { kind: 'trade-md-surface-batch-update', batch: {} })
    await vi.waitFor(() => expect(seen).toEqual([[]]))
  })

  it.each([
    [{ kind: 'trade-ws-status', event: { reason_code: 7 } }, { status: 'unknown', reason: '7', relaunch: null }],
    [{ kind: 'trade-ws-status', event: { status: 'reconnecting' } }, { status: 'reconnecting', reason: null, relaunch: null }],
    [
      { kind: 'trade-ws-status', event: { status: 'reconnecting', relaunch: { attempt: 2, limit: 3, given_up: false } } },
      { status: 'reconnecting', reason: null, relaunch: { attempt: 2, limit: 3, given_up: false } },
    ],
    [
      { kind: 'trade-ws-ping-stats', stats: { rtt_ms: 12, consecutive_missed_pongs: 1, total_missed_pongs: 4 } },
      { rttMs: 12, consecutiveMissedPongs: 1, totalMissedPongs: 4 },
    ],
    [{ kind: 'something-else' }, null],
  ])('telemetry %j gives %j', (event, snapshot) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    expect(tradeWsConnectionEvent(event)).toEqual(snapshot)
  })

  it('never toasts the recoverable token expiry by default, but hands it to a given handler', async () => {
    const toasts: string[] = []
    setNotifier((n) => toasts.push(n.title))
    const handled: unknown[] = []
    await listenWsErrors()
    await listenWsErrors((error) => handled.push(error.errorCode))
    mockShell.emit('sys:error', { kind: 'system-error', error: { errorCode: ' socket0009 ', errorMsg: 'x' } })
    mockShell.emit('sys:error', { kind: 'system-error', error: { errorCode: 'PV0004', errorMsg: 'x' } })
    mockShell.emit('sys:error', { kind: 'other', error: { errorCode: 'PV0005', errorMsg: 'x' } })
    await vi.waitFor(() => expect(handled).toEqual([' socket0009 ', 'PV0004']))
    expect(toasts).toEqual(['Error PV0004'])
  })
})

describe('position batches', () => {
  let frames: (() => void)[]
  beforeEach(() => {
    frames = []
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => (frames = []))
  })
  afterEach(() => vi.unstubAllGlobals())

  const position = (n: number) => ({ kind: 'trade-position-update', position: { n } })

  it('gathers the events of one frame into one list, and flushes what is pending on detach', async () => {
    const batches: unknown[][] = []
    const detach = await listenTraderPositionsBatch((events) => batches.push(events.map((e: any) => e.position.n)))
    for (const n of [1, 2, 3]) mockShell.emit('trade:positions', position(n))
    await vi.waitFor(() => expect(frames).toHaveLength(1))
    frames.shift()!()
    expect(batches).toEqual([[1, 2, 3]])
    mockShell.emit('trade:positions', position(4))
    mockShell.emit('trade:positions', { kind: 'other' })
    mockShell.emit('trade:positions', position(5))
    await vi.waitFor(() => expect(frames).toHaveLength(1))
    detach()
    expect(batches).toEqual([[1, 2, 3], [4, 5]])
    expect(frames).toEqual([])
    expect(mockShell.listenerCount('trade:positions')).toBe(0)
  })
})
