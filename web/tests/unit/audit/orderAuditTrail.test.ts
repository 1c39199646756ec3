import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { heldCalls, mockShell } from '../mockShell'
import type { OrderAuditEvent, OutrightOrderRequest, StrategyOrderRequest } from '@/shared/events.generated'
import { setNotifier, type PageNotification } from '@/errors/notify'
import { i18n } from '@/i18n'
import { buildOrderRowAuditContext, buildOutrightOrderRequestAuditEvent, buildStrategyOrderRequestAuditEvent } from '@/services/orderAudit'
import { OrderService } from '@/services/orderService'
import { useOrderAuditStore } from '@/stores/orderAudit'

const event = (auditId: string, seq: number, over: Partial<OrderAuditEvent> = {}): OrderAuditEvent =>
  ({ auditId, seq, timestampMs: 1000 + seq, action: 'update', status: 'working', source: 'ostrel', ...over }) as OrderAuditEvent
const appended = (e: OrderAuditEvent) => ({ kind: 'order-audit-event-appended', event: e })
const audits = () => mockShell.calls.filter((c) => c.cmd === 'append_order_audit_event').map((c) => (c.args as any).event)
const add = (payload: Record<string, unknown>) => ({ action: { action_type: 'add', payload } }) as unknown as OutrightOrderRequest
const notices: PageNotification[] = []

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  notices.length = 0
  setNotifier((n) => notices.push(n))
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  window.__APP_SETTINGS__ = { confirmOrderAddActions: false }
})
afterEach(() => {
  setNotifier(null)
  vi.restoreAllMocks()
})

describe('the audit builder', () => {
  it('numbers a fresh page from 1, so two ids of one millisecond differ', async () => {
    vi.resetModules()
    const fresh = await import('@/services/orderAudit')
    const a = fresh.buildOutrightOrderRequestAuditEvent(add({ client_order_id: 'ann|7' }), {}, 7)
    const b = fresh.buildOutrightOrderRequestAuditEvent(add({ client_order_id: 'ann|7' }), {}, 7)
    expect(a.auditId).toBe('outright:add:ann|7:7:1')
    expect(b.auditId).toBe('outright:add:ann|7:7:2')
  })

  it('an order-entry submit carries the panel context and the payload', () => {
    const context = { actorUsername: 'ann', router: 'zelk', entryPoint: 'order_entry', requestChannel: 'frontend_command', windowLabel: 'main', panelId: 'order-entry', dockviewKey: 'default' }
    const built = buildOutrightOrderRequestAuditEvent(
      add({ client_order_id: 'ann|9', exchange_name: 'CME', contract_name: 'ES', contract_date: '202612', trader_account: 'A', order_side: 'buy', order_type: 'limit', lots: 1, price1: 5 }),
      context,
      9,
    )
    expect(built).toMatchObject({
      ...context,
      actorUserId: null,
      action: 'submit',
      status: 'pending',
      source: 'frontend',
      eventCategory: 'order',
      account: 'A',
      symbol: 'CME\\ES\\202612',
      clientOrderId: 'ann|9',
      correlationId: 'ann|9',
      orderId: null,
      qty: 1,
      price: 5,
      mode: null,
    })
  })

  it('an action on an order row takes the order, the base winning over it', () => {
    const order = {
      api_id: ' _internal ',
      trader_account: 'ACC',
      order_id: 'O1',
      client_order_id: 'C1',
      original_order_id: 'P1',
      related_order_id: '',
      contract_id: '',
      side: 'sell',
      order_type: 'limit',
      lots: 4,
      price1: 'abc',
      price: 12.5,
    }
    expect(buildOrderRowAuditContext(order)).toMatchObject({
      entryPoint: 'orders_grid',
      requestChannel: 'frontend_command',
      router: undefined,
      account: 'ACC',
      orderId: 'O1',
      symbol: undefined,
      qty: 4,
      price: 12.5,
    })
    expect(buildOrderRowAuditContext({ ...order, api_id: ' zelk ', price1: '101.5', qty: 2 }, { windowLabel: 'main', account: 'BASE', entryPoint: null })).toMatchObject({
      router: 'zelk',
      price: 101.5,
      qty: 2,
      windowLabel: 'main',
      account: 'BASE',
      entryPoint: 'orders_grid',
    })
    const cancel = { action: { action_type: 'cancel', payload: { client_order_id: 'C1' } } } as unknown as OutrightOrderRequest
    expect(buildOutrightOrderRequestAuditEvent(cancel, buildOrderRowAuditContext(order))).toMatchObject({ action: 'cancel', account: 'ACC', orderId: 'O1' })
    const pause = { action: { action_type: 'control', payload: { order_id: 'S9', action: ' pause ' } } } as unknown as StrategyOrderRequest
    expect(buildStrategyOrderRequestAuditEvent(pause, buildOrderRowAuditContext({ order_id: 'S9' }))).toMatchObject({
      action: 'pause',
      orderId: 'S9',
      correlationId: 'S9',
      entryPoint: 'orders_grid',
    })
  })
})

describe('sending with an audit trail', () => {
  it('a sent order leaves pending then ":sent"; a failed one pending then ":failed" with the text', async () => {
    mockShell.handle('append_order_audit_event', (args: any) => ({ ...args.event, seq: 1 }))
    mockShell.handle('outright_order_ops', () => 'ok')
    await OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c1' }))
    mockShell.handle('outright_order_ops', () => {
      throw { errorCode: 'OR0001', errorMsg: 'worker down', errorKey: 'OR0001' }
    })
    await expect(OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c2' }))).rejects.toMatchObject({ errorMsg: 'worker down' })
    await vi.waitFor(() => expect(audits()).toHaveLength(4))
    const [pending, sent, failing, failed] = audits()
    expect(sent).toEqual({ ...pending, auditId: `${pending.auditId}:sent`, status: 'sent', message: null, timestampMs: sent.timestampMs })
    expect(failed).toMatchObject({ auditId: `${failing.auditId}:failed`, status: 'failed', message: 'worker down' })
    expect(notices.map((n) => n.kind)).toEqual(['error'])
  })

  it('an unknown outcome is a warning to check the orders, and its audit entry is "failed"', async () => {
    mockShell.handle('append_order_audit_event', (args: any) => args.event)
    mockShell.handle('outright_order_ops', () => {
      throw { errorCode: 'OR0001', errorKey: 'OR0001.orderOutcomeUnknown', errorMsg: 'Failed to process order event: no acknowledgement' }
    })
    await expect(OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c3' }))).rejects.toBeTruthy()
    expect(notices).toMatchObject([{ kind: 'warning', title: 'Order outcome unknown' }])
    expect(notices[0].content).toContain('Check the orders before sending again')
    await vi.waitFor(() => expect(audits().map((e) => e.status)).toEqual(['pending', 'failed']))
  })

  it.each([
    ['en', 'Order not sent', 'The broker connection is down; the order was not sent.'],
    ['zh', '订单未发送', '经纪商连接已断开；订单未发送。'],
  ])('an order nothing on the bus took is said in the trader\'s words (%s); its audit entry keeps the cause', async (language, title, content) => {
    i18n.global.locale.value = language as 'en' | 'zh'
    mockShell.handle('append_order_audit_event', (args: any) => args.event)
    mockShell.handle('outright_order_ops', () => {
      throw { errorCode: 'OR0001', errorKey: 'OR0001', errorMsg: 'Failed to process order event: no responders', errorAction: 'RETRY', errorFields: [{ key: 'detail', value: 'no responders' }] }
    })
    try {
      await expect(OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c5' }))).rejects.toBeTruthy()
      expect(notices).toMatchObject([{ kind: 'error', title, content }])
      await vi.waitFor(() => expect(audits().map((e) => [e.status, e.message])).toEqual([['pending', null], ['failed', 'Failed to process order event: no responders']]))
    } finally {
      i18n.global.locale.value = 'en'
    }
  })

  it('the order command leaves before its pending audit event', async () => {
    heldCalls('outright_order_ops')
    mockShell.handle('append_order_audit_event', (args: any) => args.event)
    void OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c6' }))
    await vi.waitFor(() => expect(mockShell.calls).toHaveLength(2))
    expect(mockShell.calls.map((c) => [c.cmd, (c.args as any).event?.status])).toEqual([
      ['outright_order_ops', undefined],
      ['append_order_audit_event', 'pending'],
    ])
  })

  it('a failing or stalled audit append never holds up the order', async () => {
    heldCalls('append_order_audit_event')
    mockShell.handle('outright_order_ops', () => 'ok')
    await expect(OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c4' }))).resolves.toBe('ok')
    mockShell.handle('append_order_audit_event', () => {
      throw 'disk full'
    })
    await expect(OrderService.sendOutrightOrderRequest(add({ client_order_id: 'c5' }))).resolves.toBe('ok')
  })
})

describe('the audit store', () => {
  it('starts once for concurrent callers: topic first, then the snapshot, without duplicates', async () => {
    const snapshots = heldCalls('order_audit_snapshot')
    const store = useOrderAuditStore()
    const first = store.ensureStarted()
    const second = store.ensureStarted()
    await vi.waitFor(() => expect(snapshots).toHaveLength(1))
    expect(snapshots[0].args).toEqual({ filter: {} })
    mockShell.emit('frontend:orders:audit', appended(event('b', 2)))
    snapshots[0].resolve({ lastSeq: 2, events: [event('a', 1), event('b', 2, { status: 'other copy' })] })
    await Promise.all([first, second])
    expect(store.started).toBe(true)
    expect(store.orderedEvents.map((e) => [e.auditId, e.status])).toEqual([
      ['a', 'working'],
      ['b', 'working'],
    ])
    await store.ensureStarted()
    expect(snapshots).toHaveLength(1)
  })

  it('raises the revision once per call that added something', async () => {
    mockShell.handle('order_audit_snapshot', () => ({ lastSeq: 0, events: [] }))
    mockShell.handle('append_order_audit_event', (args: any) => ({ ...args.event, seq: 5 }))
    const store = useOrderAuditStore()
    await store.ensureStarted()
    const before = store.revision
    await store.append({ auditId: 'mine', timestampMs: 1, action: 'submit', status: 'pending', source: 'frontend' })
    expect(store.revision).toBe(before + 1)
    mockShell.emit('frontend:orders:audit', appended(event('mine', 5)))
    mockShell.emit('frontend:orders:audit', { kind: 'other', event: event('x', 6) })
    mockShell.emit('frontend:orders:audit', appended({ seq: 7 } as OrderAuditEvent))
    expect(store.revision).toBe(before + 1)
    expect(store.size()).toBe(1)
    mockShell.handle('append_order_audit_event', () => null)
    expect(await store.append({ auditId: 'dropped', timestampMs: 1, action: 'submit', status: 'pending', source: 'frontend' })).toBeNull()
    expect(store.revision).toBe(before + 1)
  })

  it('a failed snapshot drops the subscription and a later call starts again', async () => {
    mockShell.handle('order_audit_snapshot', () => {
      throw { errorCode: 'IN0001' }
    })
    const store = useOrderAuditStore()
    await expect(store.ensureStarted()).rejects.toMatchObject({ errorCode: 'IN0001' })
    expect(mockShell.listenerCount('frontend:orders:audit')).toBe(0)
    expect(store.started).toBe(false)
    expect(notices).toEqual([])
    mockShell.handle('order_audit_snapshot', () => ({ lastSeq: 1, events: [event('a', 1)] }))
    await store.ensureStarted()
    expect(store.started).toBe(true)
    expect(mockShell.listenerCount('frontend:orders:audit')).toBe(1)
  })

  it('forgets the trail at sign-out, a snapshot still on its way included', async () => {
    const snapshots = heldCalls('order_audit_snapshot')
    const store = useOrderAuditStore()
    const starting = store.ensureStarted()
    await vi.waitFor(() => expect(snapshots).toHaveLength(1))
    store.dehydrate()
    snapshots[0].resolve({ lastSeq: 1, events: [event('old', 1)] })
    await starting
    expect(store.size()).toBe(0)
    expect(store.started).toBe(false)
    expect(mockShell.listenerCount('frontend:orders:audit')).toBe(0)
  })
})
