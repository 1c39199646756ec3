import { describe, expect, it } from 'vitest'
import type { StrategyContract } from '@/shared/events.generated'
import { initialOrderDraft, normaliseDraft, sendBlock, type BaseOrderDraft, type SendBlock, type TicketFacts } from '@/components/order-entry/orderDraft'
import { buildOutrightAddRequest, buildStrategyAddRequest, OrderBuildError, parseStrategyMaxVol } from '@/components/order-entry/orderRequests'
import { nextClientOrderId } from '@/services/clientOrderId'

const draft = (over: Partial<BaseOrderDraft> = {}): BaseOrderDraft => ({
  ...initialOrderDraft(),
  symbol: 'CME\\ES\\202612',
  accountId: 'ACC1',
  ...over,
})
const outright = (over: Partial<BaseOrderDraft>, twapChosen = false) =>
  buildOutrightAddRequest(draft(over), { clientOrderId: 'ann|1', twapChosen }).action.payload as unknown as Record<string, unknown>

const leg = (lots_multiplier: number) => ({ exchange_name: 'CME', contract_name: 'ES', contract_date: '202612', lots_multiplier }) as StrategyContract['leg_contracts'][number]
const spread: StrategyContract = {
  contract_name: 'SPR',
  contract_date: '20261218',
  price_formula: 'A-B',
  tick_size: 0.5,
  min_active_vol: 2.9,
  max_vol: '10',
  leg_contracts: [leg(1), leg(2)],
}
const strategy = (over: Partial<BaseOrderDraft>, contract: StrategyContract = spread) =>
  buildStrategyAddRequest(draft({ symbol: '', ...over }), contract, { clientOrderId: 'ann|2', now: Date.UTC(2026, 11, 16, 1, 2, 3) }).action
    .payload as unknown as Record<string, unknown>

describe('an outright add', () => {
  it.each<[string, Partial<BaseOrderDraft>, boolean, Record<string, unknown>]>([
    ['market: price1 0, not fixed', { ordType: 'MKT', price: 101 }, false, { order_type: 'market', price1: 0, is_fixed_price: false }],
    ['limit with a price', { ordType: 'LMT', price: 101.25 }, false, { order_type: 'limit', price1: 101.25, is_fixed_price: true }],
    ['limit without a price', { ordType: 'LMT' }, false, { order_type: 'limit', price1: 0, is_fixed_price: false }],
    ['stop limit: stop then limit', { ordType: 'STP_LMT', stopPrice: 99, price: 100 }, false, { order_type: 'stop_limit', price1: 99, price2: 100, is_fixed_price: true }],
    ['stop limit without a limit', { ordType: 'STP_LMT', stopPrice: 99 }, false, { order_type: 'stop_limit', price1: 99, is_fixed_price: true }],
    ['stop limit without a stop', { ordType: 'STP_LMT', price: 100 }, false, { order_type: 'stop_limit', price1: 0, price2: 100, is_fixed_price: true }],
    ['trailing stop', { ordType: 'TRAIL', price: 3 }, false, { order_type: 'trailing_stop', price1: 3, is_fixed_price: true }],
    ['TWAP: no price', { ordType: 'LMT', price: 101 }, true, { order_type: 'twap', price1: 0, is_fixed_price: false }],
    ['an unknown type and TIF fall back', { ordType: 'ICE' as never, tif: 'IOC' as never, price: 1 }, false, { order_type: 'limit', time_in_force: 'day' }],
    ['GTD is sent without its date', { tif: 'GTD', gtd: '2026-12-31', price: 1 }, false, { time_in_force: 'gtd' }],
    ['sell with read flags', { side: 'SELL', price: 1, extras: { hedgeFlag: 'bogus', openCloseFlag: 'closetoday', connectionId: 'c1' } }, false, { order_side: 'sell', hedge_flag: 'speculate', open_close: 'close_today' }],
  ])('%s', (_case, over, twap, expected) => {
    const payload = outright(over, twap)
    expect(payload).toMatchObject(expected)
    if (!('price2' in expected)) expect(payload).not.toHaveProperty('price2')
  })

  it('splits the symbol and carries no router; a TWAP order carries its 13 members and its reference', () => {
    const plain = outright({ price: 1 })
    expect(plain).toMatchObject({ exchange_name: 'CME', contract_name: 'ES', contract_date: '202612', trader_account: 'ACC1', lots: 1, client_order_id: 'ann|1' })
    for (const absent of ['twap', 'order_reference', 'remarks', 'c_book', 'c_strategy', 'connection_id']) expect(plain).not.toHaveProperty(absent)
    const twap = outright({ extras: { hedgeFlag: 'hedge', openCloseFlag: 'open', connectionId: '', orderAlgo: 'TWAP', twap: { sliceTimeSeconds: 60 } } }, true)
    expect(Object.keys(twap.twap as object)).toHaveLength(13)
    expect(twap).toMatchObject({ order_reference: 'ann|1', twap: { slice_time_seconds: 60, total_time_seconds: 1800 } })
    expect(outright({ symbol: 'ESZ6' })).toMatchObject({ exchange_name: '', contract_name: 'ESZ6', contract_date: '' })
  })
})

describe('a strategy add', () => {
  it('market: price1 absent; limit: the net price', () => {
    const market = strategy({ ordType: 'MKT', price: 5 })
    expect(market).not.toHaveProperty('price1')
    expect(market).toMatchObject({ order_type: 'market', is_fixed_price: false })
    expect(strategy({ ordType: 'LMT', price: 1.5 })).toMatchObject({ order_type: 'limit', price1: 1.5, is_fixed_price: true })
  })

  it('fills the per-leg lists, multipliers and volumes from the contract', () => {
    expect(strategy({ price: 1 })).toMatchObject({
      contract_name: 'SPR',
      contract_date: '20261218',
      trader_accounts: ['ACC1', 'ACC1'],
      open_close: ['auto', 'auto'],
      hedge_flag: ['speculate', 'speculate'],
      lots_multiplier: [1, 2],
      min_active_vol: 2,
      max_vol: [10, 10],
      is_paused_on_order: false,
      scheduled_time_utc: '2026-12-16T01:02:03.000Z',
      client_order_id: 'ann|2',
    })
    const perLeg = strategy({
      price: 1,
      extras: {
        hedgeFlag: 'speculate',
        openCloseFlag: 'auto',
        connectionId: '',
        strategyTraderAccounts: ['A', 'B'],
        strategyOpenCloseFlags: ['open', 'openclose'],
        strategyHedgeFlags: ['hedge'],
      },
    })
    expect(perLeg).toMatchObject({ trader_accounts: ['A', 'B'], open_close: ['open', 'open_close'], hedge_flag: ['speculate', 'speculate'] })
    expect(strategy({ price: 1, extras: { ...draft().extras, strategyTraderAccounts: ['A', ' '] } }).trader_accounts).toEqual(['ACC1', 'ACC1'])
  })

  it.each<[string, number, number[] | [string, Record<string, unknown>]]>([
    ['10', 3, [10, 10, 10]],
    ['10.9', 2, [10, 10]],
    ['10/20', 2, [10, 20]],
    ['1, 2;3', 3, [1, 2, 3]],
    ['5 | x | -1 | 6', 2, [5, 6]],
    ['10/20', 3, ['orderEntryPanel.validation.maxVolCount', { count: 3 }]],
    ['', 2, ['orderEntryPanel.validation.maxVolRequired', {}]],
    ['none', 2, ['orderEntryPanel.validation.maxVolRequired', {}]],
  ])('max vol %j over %i legs', (text, legs, expected) => {
    if (typeof expected[0] === 'number') return expect(parseStrategyMaxVol(text, legs)).toEqual(expected)
    const [key, values] = expected as [string, Record<string, unknown>]
    try {
      parseStrategyMaxVol(text, legs)
      expect.unreachable()
    } catch (error) {
      expect(error).toBeInstanceOf(OrderBuildError)
      expect(error).toMatchObject({ key, values })
    }
  })

  it('a strategy with max vol 10/20 and three legs is never built', () => {
    expect(() => strategy({ price: 1 }, { ...spread, max_vol: '10/20', leg_contracts: [leg(1), leg(1), leg(1)] })).toThrow(OrderBuildError)
  })
})

describe('Buy and Sell', () => {
  const facts = (over: Partial<TicketFacts> = {}): TicketFacts => ({
    strategyLegs: null,
    routerOptionCount: 1,
    twapChosen: false,
    twapAvailable: true,
    modeKnown: true,
    linkDown: false,
    ...over,
  })
  // Each case names why Buy and Sell are disabled (the ticket says so), or null when they are not.
  it.each<[string, Partial<BaseOrderDraft>, Partial<TicketFacts>, SendBlock | null]>([
    ['a limit with a price', { price: 1 }, {}, null],
    ['a limit without a price', {}, {}, 'price'],
    ['a market order', { ordType: 'MKT' }, {}, null],
    ['a stop without price', { ordType: 'STP' }, {}, null],
    ['a stop limit without its stop', { ordType: 'STP_LMT', price: 1 }, {}, 'stopPrice'],
    ['a stop limit with both', { ordType: 'STP_LMT', price: 1, stopPrice: 2 }, {}, null],
    ['no account', { price: 1, accountId: '' }, {}, 'account'],
    ['a product, not a contract', { price: 1, symbol: 'CME\\ES' }, {}, 'contract'],
    ['a contract with an empty part', { price: 1, symbol: 'CME\\\\202612' }, {}, 'contract'],
    ['quantity 0', { price: 1, qty: 0 }, {}, 'qty'],
    ['quantity -1', { price: 1, qty: -1 }, {}, 'qty'],
    ['quantity 1.5', { price: 1, qty: 1.5 }, {}, 'qty'],
    ['quantity pasted as text', { price: 1, qty: '3' as never }, {}, 'qty'],
    ['two routers, none chosen', { price: 1 }, { routerOptionCount: 2 }, 'router'],
    ['two routers, one chosen', { price: 1, extras: { ...initialOrderDraft().extras, connectionId: 'c2' } }, { routerOptionCount: 2 }, null],
    ['TWAP, valid schedule', { qty: 10 }, { twapChosen: true }, null],
    ['TWAP, single lot over 15 slices', { qty: 1 }, { twapChosen: true }, 'twapSchedule'],
    ['TWAP before the mode is known', { qty: 10 }, { twapChosen: true, modeKnown: false }, 'twapUnavailable'],
    ['TWAP not available', { qty: 10 }, { twapChosen: true, twapAvailable: false }, 'twapUnavailable'],
    ['a strategy with every leg account', { symbol: '', accountId: '', price: 1, extras: { ...initialOrderDraft().extras, strategyTraderAccounts: ['A', 'B'] } }, { strategyLegs: 2 }, null],
    ['a strategy with a leg account missing', { symbol: '', price: 1, extras: { ...initialOrderDraft().extras, strategyTraderAccounts: ['A', ''] } }, { strategyLegs: 2 }, 'legAccounts'],
    ['the broker link down, before anything else', { price: 1, qty: 0 }, { linkDown: true }, 'linkDown'],
  ])('%s: %s', (_case, over, given, block) => {
    expect(sendBlock(draft(over), facts(given))).toBe(block)
  })

  it('an older draft of type TWAP reads as Limit with the TWAP algorithm', () => {
    const old = normaliseDraft({ ...draft(), ordType: 'TWAP' })
    expect(old.ordType).toBe('LMT')
    expect(old.extras.orderAlgo).toBe('TWAP')
  })
})

describe('client order ids', () => {
  it('never repeat within a page, even in one millisecond or when the clock steps back', () => {
    const ids = [nextClientOrderId('ann', 5_000), nextClientOrderId('ann', 5_000), nextClientOrderId('ann', 4_000), nextClientOrderId('bob', 9_000)]
    expect(ids).toEqual(['ann|5000', 'ann|5001', 'ann|5002', 'bob|9000'])
  })
})
