import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { Order } from '@/shared/events.generated'
import { OrderService } from '@/services/orderService'
import type { OrderConfirmationOptions } from '@/services/orderActionConfirm'
import {
  REFUSAL_LOG_LINES,
  amendDomOrder,
  buildDomOrder,
  cancelDomOrder,
  ladderClick,
  sendDomOrder,
  splitDomContract,
  useDomOrderFormState,
  type DomOrderAction,
  type DomOrderInput,
} from '@/components/dom/domOrders'

const C = 'SGX\\FEF\\202612'
const input = (over: Partial<DomOrderInput> = {}): DomOrderInput => ({
  contractId: C,
  account: 'ACC1',
  quantity: 5,
  orderType: 'LMT',
  tif: 'DAY',
  hedgeFlag: 'speculate',
  openClose: 'auto',
  bestBid: 100,
  bestAsk: 100.5,
  ...over,
})

describe('building a ladder order', () => {
  it.each([
    ['buy_limit_price', { price: 100.5 }, { order_side: 'buy', order_type: 'limit', price1: 100.5, is_fixed_price: true }],
    ['sell_limit_price', { price: 101, orderType: 'STP' }, { order_side: 'sell', order_type: 'stop', price1: 101, is_fixed_price: true }],
    ['take_ask_l1', {}, { order_side: 'buy', price1: 100.5 }],
    ['join_bid_l1', {}, { order_side: 'buy', price1: 100 }],
    ['take_bid_l1', {}, { order_side: 'sell', price1: 100 }],
    ['join_ask_l1', {}, { order_side: 'sell', price1: 100.5 }],
    ['buy_mkt', { orderType: 'STP' }, { order_side: 'buy', order_type: 'market', price1: 0, is_fixed_price: false }],
    ['sell_mkt', {}, { order_side: 'sell', order_type: 'market', price1: 0, is_fixed_price: false }],
  ] as const)('%s', (action, over, expected) => {
    expect(buildDomOrder(action as DomOrderAction, input(over), 'ann|1')).toMatchObject({ lots: 5, client_order_id: 'ann|1', price2: null, ...expected })
  })

  it('writes the whole new order with no remarks, reference, book or strategy', () => {
    expect(buildDomOrder('buy_limit_price', input({ price: 100.5, tif: 'GTC' }), 'ann|1')).toEqual({
      trader_account: 'ACC1',
      exchange_name: 'SGX',
      contract_name: 'FEF',
      contract_date: '202612',
      order_type: 'limit',
      time_in_force: 'gtc',
      order_side: 'buy',
      lots: 5,
      price1: 100.5,
      price2: null,
      open_close: 'auto',
      hedge_flag: 'speculate',
      client_order_id: 'ann|1',
      is_fixed_price: true,
    })
  })

  it.each([
    ['no contract', 'buy_mkt', { contractId: ' ' }, 'missing'],
    ['no account', 'buy_mkt', { account: null }, 'missing'],
    ['no row price', 'buy_limit_price', { price: Number.NaN }, 'price'],
    ['Take Ask without an offer', 'take_ask_l1', { bestAsk: null }, 'bestAsk'],
    ['Join Ask without an offer', 'join_ask_l1', { bestAsk: undefined }, 'bestAsk'],
    ['Take Bid without a bid', 'take_bid_l1', { bestBid: null }, 'bestBid'],
    ['zero quantity', 'buy_mkt', { quantity: 0 }, 'quantity'],
    ['text quantity', 'buy_mkt', { quantity: '5' }, 'quantity'],
  ] as const)('%s sends nothing: %s', (_name, action, over, refusal) => {
    expect(buildDomOrder(action, input(over as Partial<DomOrderInput>), 'x|1')).toBe(refusal)
  })

  it.each([
    ['closetoday', 'hedge', 'close_today', 'hedge'],
    ['openclose', 'arbitrage', 'open_close', 'arbitrage'],
    ['closeopen', 'speculate', 'close_open', 'speculate'],
    ['close', 'odd', 'close', 'speculate'],
    ['nonsense', null, 'auto', 'speculate'],
  ])('open/close %s and hedge %s map to %s and %s', (openClose, hedgeFlag, oc, hedge) => {
    expect(buildDomOrder('buy_mkt', input({ openClose, hedgeFlag }), 'x|1')).toMatchObject({ open_close: oc, hedge_flag: hedge })
  })

  it.each([
    ['TRAIL', 'GTD', 'trailing_stop', 'gtd'],
    ['STP_LMT', 'DAY', 'stop_limit', 'day'],
    ['ODD', 'ODD', 'limit', 'day'],
  ])('type %s and tif %s become %s and %s', (orderType, tif, type, canonicalTif) => {
    expect(buildDomOrder('buy_limit_price', input({ price: 1, orderType, tif }), 'x|1')).toMatchObject({ order_type: type, time_in_force: canonicalTif })
  })

  it.each([
    ['A\\B\\C', ['A', 'B', 'C']],
    ['A\\B', ['A', 'B', '']],
    ['AB', ['AB', 'AB', '']],
  ])('splits %s', (id, [exchange_name, contract_name, contract_date]) => {
    expect(splitDomContract(id)).toEqual({ exchange_name, contract_name, contract_date })
  })
})

describe('ladder clicks', () => {
  const row = (price: number, buy = '', sell = '') => ({ price, buy, sell })
  it.each([
    ['left on a bid', 'buy', row(100.5, '3'), 'left', { action: 'buy_limit_price', price: 100.5 }],
    ['left on an ask', 'sell', row(101, '', '2'), 'left', { action: 'sell_limit_price', price: 101 }],
    ['right on an empty ask', 'sell', row(101), 'right', { action: 'sell_limit_price', price: 101, orderType: 'STP' }],
    ['right on an empty bid', 'buy', row(99), 'right', { action: 'buy_limit_price', price: 99, orderType: 'STP' }],
    ['right on an ask with volume', 'sell', row(101, '', '4'), 'right', null],
    ['left on the price', 'price', row(101), 'left', null],
    ['left on a filler row', 'buy', row(Number.NaN), 'left', null],
  ] as const)('%s', (_name, column, r, button, expected) => {
    expect(ladderClick(column, r, button)).toEqual(expected)
  })
})

describe('sending through the order service', () => {
  let send: MockInstance<typeof OrderService.sendOutrightOrderRequest>
  beforeEach(() => {
    setActivePinia(createPinia())
    send = vi.spyOn(OrderService, 'sendOutrightOrderRequest').mockResolvedValue('ok')
  })
  afterEach(() => vi.restoreAllMocks())

  it('the shared form starts at 5 lots, limit, day, speculate, auto, one per page', () => {
    expect(useDomOrderFormState()).toEqual({ qty: 5, orderType: 'LMT', tif: 'DAY', hedgeFlag: 'speculate', openClose: 'auto' })
    expect(useDomOrderFormState()).toBe(useDomOrderFormState())
  })

  it('sends an add with its confirmation and the ladder audit context, ids never repeating', async () => {
    await sendDomOrder('buy_limit_price', input({ price: 100.5 }), { windowLabel: 'w', panelId: 'p', dockviewKey: 'k' })
    await sendDomOrder('buy_limit_price', input({ price: 100.5 }))
    const [request, options] = send.mock.calls[0]
    expect(request.action.action_type).toBe('add')
    expect(options!.auditContext).toEqual({ actorUsername: null, entryPoint: 'market_depth', requestChannel: 'frontend_command', windowLabel: 'w', panelId: 'p', dockviewKey: 'k' })
    expect((options!.confirmation as () => OrderConfirmationOptions)().side).toBe('buy')
    const ids = send.mock.calls.map(([r]) => (r.action.payload as { client_order_id: string }).client_order_id)
    expect(ids[0]).toMatch(/^Guest\|\d+$/)
    expect(ids[0]).not.toBe(ids[1])
  })

  it('a refused action logs its line and sends nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined)
    await sendDomOrder('take_ask_l1', input({ bestAsk: null }))
    expect(send).not.toHaveBeenCalled()
    expect(warn).toHaveBeenCalledWith(REFUSAL_LOG_LINES.bestAsk)
    expect(info.mock.calls[0][0]).toContain('Nothing was sent: There is no best ask to trade at.')
  })

  const order = (over: Partial<Order> = {}): Order =>
    ({ contract_id: C, client_order_id: 'ann|9', order_id: 'O9', trader_account: 'ACC1', side: 'buy', order_type: 'limit', lots: 3, price1: '100', ...over }) as Order

  it('cancels a stored order with its own audit fields over the ladder ones', async () => {
    await cancelDomOrder('ann|9', order(), { windowLabel: 'w' })
    const [request, options] = send.mock.calls[0]
    expect(request).toEqual({ action: { action_type: 'cancel', payload: { client_order_id: 'ann|9' } } })
    expect(options!.auditContext).toMatchObject({ entryPoint: 'market_depth', windowLabel: 'w', clientOrderId: 'ann|9', orderId: 'O9', symbol: C })
  })

  it('cancels an order the store does not hold by its key and the ladder contract', async () => {
    await cancelDomOrder('ann|8', undefined, { symbol: C })
    expect(send.mock.calls[0][1]!.auditContext).toMatchObject({ entryPoint: 'market_depth', clientOrderId: 'ann|8', symbol: C })
  })

  it('amends to the new price keeping the other terms', async () => {
    await amendDomOrder(order({ remarks: 'r', price2: null }), 99, { panelId: 'p' })
    const [request, options] = send.mock.calls[0]
    expect(request.action).toEqual({
      action_type: 'amend',
      payload: { client_order_id: 'ann|9', trader_account: 'ACC1', lots: 3, price1: 99, price2: null, remarks: 'r', order_reference: null, c_book: null, c_strategy: null },
    })
    expect(options!.auditContext).toMatchObject({ entryPoint: 'market_depth', panelId: 'p', clientOrderId: 'ann|9' })
  })
})
