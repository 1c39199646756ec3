import { describe, expect, it } from 'vitest'
import type { OrderAuditEvent } from '@/shared/events.generated'
import {
  auditReference,
  auditWhere,
  capitalizeWords,
  compareAuditRows,
  displayValue,
  eventsForOrder,
  formatAuditTime,
  mergeSortedRows,
  orderAuditIds,
  toAuditRow,
  type AuditRow,
} from '@/components/audit/auditPresentation'

const event = (over: Partial<OrderAuditEvent>) => ({ auditId: 'a', seq: 0, timestampMs: 1, action: 'submit', status: 'pending', source: 'frontend', ...over }) as OrderAuditEvent

describe('display rules', () => {
  it.each([
    [undefined, '--'],
    [null, '--'],
    ['', '--'],
    [' ', ' '],
    [0, '0'],
    ['<b>x</b>', '<b>x</b>'],
  ])('value %j reads %j', (value, text) => {
    expect(displayValue(value)).toBe(text)
  })

  it.each<[Partial<OrderAuditEvent>, string]>([
    [{ orderId: 'O1', clientOrderId: 'C1' }, 'O1'],
    [{ orderId: null, clientOrderId: 'C1', correlationId: 'K' }, 'C1'],
    [{ orderId: '', clientOrderId: 'C1' }, '--'],
    [{ relatedOrderId: 'R1', correlationId: 'K' }, 'R1'],
    [{ correlationId: 'K' }, 'K'],
    [{}, '--'],
  ])('reference of %j is %s', (over, text) => {
    expect(auditReference(event(over))).toBe(text)
  })

  it.each<[Partial<OrderAuditEvent>, string]>([
    [{ source: 'ostrel', router: 'zelk', entryPoint: 'ostrel' }, 'zelk'],
    [{ source: 'ostrel', router: null, entryPoint: 'ostrel', windowLabel: 'main' }, 'ostrel'],
    [{ source: 'ostrel', router: '' }, '--'],
    [{ entryPoint: 'order_entry', router: 'zelk', windowLabel: 'main', panelId: 'order-entry', dockviewKey: 'default' }, 'order_entry · main / order-entry / default'],
    [{ entryPoint: 'orders_grid', windowLabel: ' ', panelId: 'orders-table' }, 'orders_grid · orders-table'],
    [{ entryPoint: null, router: 'c1' }, 'c1'],
    [{}, 'frontend'],
  ])('where of %j is %s', (over, text) => {
    expect(auditWhere(event(over))).toBe(text)
  })

  it('time: "--" unless a positive finite epoch; otherwise date, time and milliseconds', () => {
    for (const bad of [0, -5, Number.NaN, Number.POSITIVE_INFINITY, undefined]) expect(formatAuditTime(bad)).toBe('--')
    const text = formatAuditTime(new Date(2026, 11, 16, 9, 5, 7, 42).getTime())
    expect(text).toMatch(/2026/)
    expect(text).toMatch(/09.05.07\.042$/)
  })

  it('capitalises each word of action and status', () => {
    expect(capitalizeWords('partially filled')).toBe('Partially Filled')
    expect(capitalizeWords('submit')).toBe('Submit')
  })
})

describe('rows', () => {
  const row = (id: string, timestampMs: number, seq: number) => ({ id, timestampMs, seq }) as AuditRow

  it('turn an event into texts, the actor being the user name, else the user id', () => {
    expect(toAuditRow(event({ auditId: 'x', seq: 3, actorUserId: 'u7', requestChannel: 'frontend_command', symbol: 'CME\\ES\\202612', eventCategory: 'order' }))).toEqual({
      id: 'x',
      seq: 3,
      timestampMs: 1,
      category: 'order',
      source: 'frontend',
      action: 'submit',
      status: 'pending',
      actor: 'u7',
      where: 'frontend',
      how: 'frontend_command',
      reference: '--',
      symbol: 'CME\\ES\\202612',
    })
  })

  it('sort newest first by time, then sequence, then audit id', () => {
    const rows = [row('b', 5, 1), row('a', 5, 1), row('c', 5, 2), row('d', 9, 0)].sort(compareAuditRows)
    expect(rows.map((r) => r.id)).toEqual(['d', 'c', 'a', 'b'])
  })

  it('merge: an incoming row goes first only when it sorts strictly before', () => {
    const existing = [row('x', 9, 5), row('y', 5, 1)]
    const incoming = [row('n1', 10, 6), row('z2', 5, 1), row('n3', 1, 0)]
    expect(mergeSortedRows(existing, incoming).map((r) => r.id)).toEqual(['n1', 'x', 'y', 'z2', 'n3'])
  })
})

describe('the events of one order', () => {
  const events = [
    event({ auditId: '1', seq: 1, timestampMs: 10, clientOrderId: 'C1' }),
    event({ auditId: '2', seq: 2, timestampMs: 20, orderId: ' O1 ' }),
    event({ auditId: '3', seq: 3, timestampMs: 20, relatedOrderId: 'o1' }),
    event({ auditId: '4', seq: 4, timestampMs: 15, originalOrderId: 'P1' }),
    event({ auditId: '5', seq: 5, timestampMs: 30, correlationId: 'C1' }),
  ]
  it('match any identifier exactly (letter case counts), newest first', () => {
    const ids = orderAuditIds({ order_id: ' O1', client_order_id: 'C1', original_order_id: 'P1', related_order_id: '  ' })
    expect(ids).toEqual(['O1', 'C1', 'P1'])
    expect(eventsForOrder(events, ids).map((e) => e.auditId)).toEqual(['2', '4', '1'])
  })

  it('an order whose identifiers are all empty has no events', () => {
    expect(eventsForOrder(events, orderAuditIds({ order_id: '', client_order_id: null }))).toEqual([])
  })
})
