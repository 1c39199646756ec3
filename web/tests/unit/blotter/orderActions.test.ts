import { describe, expect, it } from 'vitest'
import {
  buildAmendRequest,
  buildCancelRequest,
  buildStrategyControlRequest,
} from '@/components/orders/orderLifecycleRequests'
import { existingOrderConfirmationDetails } from '@/components/orders/orderConfirmationDetails'
import { ladderLevels, ladderStep, movedCentre } from '@/components/orders/priceLadder'
import { isClosedForChanges } from '@/utils/orderIdentity'
import type { Order } from '@/shared/events.generated'

const strategy = (fields: Partial<Order> = {}): Order => ({ contract_id: 'STRATEGY\\SPR\\2026', order_id: ' 42 ', client_order_id: 'c1', ...fields })
const outright = (fields: Partial<Order> = {}): Order => ({
  contract_id: 'X\\F\\202603',
  client_order_id: ' c9 ',
  order_type: 'limit',
  trader_account: 'T1',
  remarks: 'r',
  ...fields,
})
const change = { lots: 3, price1: 10.5, price2: null }

describe('order requests', () => {
  it.each([
    ['strategy cancel is a control with the order id', () => buildCancelRequest(strategy()), { kind: 'strategy', request: { action: { action_type: 'control', payload: { action: 'cancel', order_id: '42' } } } }],
    ['outright cancel carries the client order id and the order type', () => buildCancelRequest(outright()), { kind: 'outright', request: { action: { action_type: 'cancel', payload: { client_order_id: 'c9', order_type: 'limit' } } } }],
    ['outright cancel without an order type leaves it out', () => buildCancelRequest(outright({ order_type: null })), { kind: 'outright', request: { action: { action_type: 'cancel', payload: { client_order_id: 'c9' } } } }],
    ['no cancel of a strategy order without order id', () => buildCancelRequest(strategy({ order_id: ' ' })), null],
    ['no cancel of an outright order without client order id', () => buildCancelRequest(outright({ client_order_id: null })), null],
    ['pause a strategy order', () => buildStrategyControlRequest(strategy(), 'pause'), { kind: 'strategy', request: { action: { action_type: 'control', payload: { action: 'pause', order_id: '42' } } } }],
    ['no resume of an outright order', () => buildStrategyControlRequest(outright(), 'resume'), null],
    [
      'strategy amend',
      () => buildAmendRequest(strategy({ c_book: 'B' }), change),
      { kind: 'strategy', request: { action: { action_type: 'amend', payload: { order_id: '42', lots: 3, price1: 10.5, price2: null, remarks: null, c_book: 'B', c_strategy: null } } } },
    ],
    [
      'outright amend copies account, remarks and reference',
      () => buildAmendRequest(outright({ trader_account: null }), change),
      {
        kind: 'outright',
        request: {
          action: {
            action_type: 'amend',
            payload: { client_order_id: 'c9', trader_account: '', lots: 3, price1: 10.5, price2: null, remarks: 'r', order_reference: null, c_book: null, c_strategy: null },
          },
        },
      },
    ],
    ['no outright amend without price1', () => buildAmendRequest(outright(), { ...change, price1: null }), null],
  ])('%s', (_name, build, expected) => {
    expect(build()).toEqual(expected)
  })

  it.each([
    ['filled', true],
    [' Part_Filled ', true],
    ['cancelled', true],
    ['working', false],
    ['paused', false],
    [null, false],
  ])('status %s closed for changes: %s', (status, closed) => {
    expect(isClosedForChanges({ status: status as Order['status'] })).toBe(closed)
  })
})

describe('confirmation details', () => {
  const values = (order: Order, change = {}) => existingOrderConfirmationDetails(order, change).map((d) => `${d.label}=${d.value}`)

  it('an outright order, its quantity changed', () => {
    const order = outright({ side: 'buy', qty: 5, amount_filled: 2, price1: '10.5', canonical_hedge_flag: 'hedge', canonical_open_close: 'close_today' })
    expect(values(order, { qty: 7 })).toEqual([
      'Side=Buy',
      'Symbol=X\\F\\202603',
      'Account=T1',
      'Type=Limit',
      'Qty=5 -> 7',
      'Bal Qty=3 -> 5',
      'Price=10.5',
      'H/S=H',
      'O/C=Close Today',
    ])
  })

  it('a strategy order, its price changed; unchanged values carry no arrow', () => {
    const order = strategy({ order_side: 1, lots: 2, remaining_qty: 2, order_type: 'trailing_stop', hedge_flag: 2, open_close: 4, price1: '3', price2: '4' })
    expect(values(order, { price1: 3.5, price2: 4 })).toEqual([
      'Side=Sell',
      'Strategy=SPR\\2026',
      'Account=',
      'Type=Trailing',
      'Qty=2',
      'Bal Qty=2',
      'Price=3 / 4 -> 3.5 / 4',
      'H/S=A',
      'O/C=4',
    ])
    expect(values(strategy({ price1: '3' }), { price1: 3 })).toContain('Price=3')
  })

  it('a market order shows MKT', () => {
    expect(values(outright({ order_type: 'market' }))).toContain('Price=MKT')
  })
})

describe('price ladders', () => {
  it('tick 0.25: 21 levels 0.25 apart with 2 decimals', () => {
    const step = ladderStep(0.25, 3)
    expect(step).toEqual({ step: 0.25, decimals: 2, missingTick: false })
    const levels = ladderLevels(100, step)
    expect(levels).toHaveLength(21)
    expect([levels[0], levels[10], levels[20]]).toEqual([102.5, 100, 97.5])
  })

  it('without a tick: the market decimals step (0.001), with the warning; else whole steps', () => {
    expect(ladderStep(null, 3)).toEqual({ step: 0.001, decimals: 3, missingTick: true })
    expect(ladderStep(0, null)).toEqual({ step: 1, decimals: 0, missingTick: true })
    expect(ladderLevels(0.002, ladderStep(null, 3)).slice(-3)).toEqual([0.002, 0.001, 0])
  })

  it('never below 0: levels and the wheel', () => {
    const step = ladderStep(1, null)
    expect(ladderLevels(3, step)).toEqual([13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0])
    expect(movedCentre(0.5, -1, step)).toBe(0)
    expect(movedCentre(0.5, 2, ladderStep(0.1, null))).toBe(0.7)
  })
})
