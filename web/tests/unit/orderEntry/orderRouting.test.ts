import { describe, expect, it } from 'vitest'
import type { BrokerConnectionRecord } from '@/shared/events.generated'
import { auditRouter, autoAccount, orderRouteConnection, resolveRouter, routerOptions, routerRttMs, rttTag } from '@/components/order-entry/orderRouting'

const byConnection = { zeta: { u1: ['A', 'B'] }, alpha: { u2: ['B'], u3: ['C'] }, zelk: { ann: ['A'] } }
const record = (connection_id: string, status: BrokerConnectionRecord['status'], rtt_ms: number | null, adapter_kind: BrokerConnectionRecord['adapter_kind'] = 'cqg') =>
  ({ connection_id, status, rtt_ms, adapter_kind }) as BrokerConnectionRecord

describe('account and router', () => {
  it.each([
    ['A', ['zelk', 'zeta']],
    ['B', ['alpha', 'zeta']],
    ['C', ['alpha']],
    ['D', []],
    ['', []],
  ])('account %s is carried by %j', (account, options) => {
    expect(routerOptions(byConnection, account)).toEqual(options)
  })

  it.each<[string[], string, string]>([
    [['alpha'], '', 'alpha'],
    [['alpha'], 'zeta', 'alpha'],
    [['alpha', 'zeta'], '', ''],
    [['alpha', 'zeta'], 'zeta', 'zeta'],
    [['alpha', 'zeta'], 'gone', ''],
    [[], 'zeta', ''],
  ])('options %j with %j chosen keep %j', (options, current, kept) => {
    expect(resolveRouter(options, current)).toBe(kept)
  })

  it('chooses the only account, never over a choice', () => {
    expect(autoAccount(['A'], '')).toBe('A')
    expect(autoAccount(['A'], 'B')).toBe('B')
    expect(autoAccount(['A', 'B'], '')).toBe('')
  })

  it('audits the chosen router, else the only option', () => {
    expect(auditRouter('zeta', ['alpha', 'zeta'])).toBe('zeta')
    expect(auditRouter('', ['alpha'])).toBe('alpha')
    expect(auditRouter('', ['alpha', 'zeta'])).toBeNull()
  })
})

describe('round-trip time', () => {
  const list = [record('a', 'connected', null), record('b', 'connected', 31.6), record('c', 'disconnected', 5)]
  it.each<[BrokerConnectionRecord[], string, number | null]>([
    [list, 'c', 5],
    [list, 'a', 31.6],
    [list, '', 31.6],
    [[record('a', 'connected', null)], 'a', null],
    [[record('a', 'disconnected', 9)], '', null],
  ])('%#: %s', (connections, chosen, rtt) => {
    expect(routerRttMs(connections, chosen)).toBe(rtt)
  })

  it.each<[number | null, string, string]>([
    [12.4, '12', 'success'],
    [19.9, '20', 'success'],
    [20, '20', 'warning'],
    [49, '49', 'warning'],
    [50, '50', 'error'],
    [null, '--', 'warning'],
  ])('%s ms reads %s (%s)', (rtt, value, tone) => {
    expect(rttTag(rtt)).toEqual({ value, tone })
  })

  it('orders go through the first connected CQG connection', () => {
    expect(orderRouteConnection([record('x', 'connecting', 1), record('t', 'connected', 1, 'tt'), record('y', 'connected', 1), record('z', 'connected', 1)])).toBe('y')
    expect(orderRouteConnection([record('x', 'failed', 1)])).toBeNull()
  })
})
