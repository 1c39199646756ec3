// The payoff calculator: the curve, the summary, the presets, the leg form's limits, the
// market premium and the order a strategy would become.
import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import type { Contract } from '@/shared/events.generated'
import { computePayoff, priceRange } from '@/components/options/payoff/payoffMath'
import { presetLegs, PRESET_GROUPS } from '@/components/options/payoff/strategyPresets'
import { atmStrike, canSubmitLeg, emptyLegForm, legFromForm } from '@/components/options/payoff/legForm'
import { matchingOption, usablePrice } from '@/components/options/payoff/marketPremium'
import { buildPayoffOrderPayload, canExecute } from '@/components/options/payoff/payoffOrder'
import { formatExtreme, formatSignedUsd, legCashFlow } from '@/components/options/payoff/payoffFormat'
import { readPayoffUiState } from '@/components/options/payoff/payoffUiState'
import { splitBySign } from '@/components/options/payoff/payoffChartOption'
import { priceChange } from '@/components/options/payoff/priceChange'
import { usePayoffCalculations } from '@/components/options/payoff/usePayoffCalculations'
import { DEFAULT_CHART_CONFIG, newLegId, type PayoffLeg } from '@/components/options/payoff/types'

const leg = (over: Partial<PayoffLeg>): PayoffLeg => ({ id: 'l', type: 'C', side: 'BUY', strike: 100, quantity: 1, premium: 5, ...over })

describe('the payoff of a long call at 100 for 5 with the underlying at 100', () => {
  const { points, summary } = computePayoff([leg({})], 100, 25)
  it('spans 75 to 125 in 201 points', () => {
    expect(points).toHaveLength(201)
    expect(points[0]).toEqual({ price: 75, pnl: -5 })
    expect(points[200]).toEqual({ price: 125, pnl: 20 })
  })
  it('costs 5, loses at most 5, gains without limit and breaks even at 104.99', () => {
    expect(summary).toEqual({ netPremium: -5, maxLoss: -5, maxProfit: 'unlimited', breakEvenPoints: [104.99], totalQuantity: 1 })
  })
})

describe('strategies', () => {
  it.each([
    ['a short call', [leg({ side: 'SELL' })], { netPremium: 5, maxProfit: 5, maxLoss: 'unlimited' }],
    ['a long put, whose profit is bounded at a price of 0', [leg({ type: 'P' })], { netPremium: -5, maxLoss: -5, maxProfit: 95 }],
    ['a short put, whose loss is bounded at a price of 0', [leg({ type: 'P', side: 'SELL' })], { netPremium: 5, maxLoss: -95, maxProfit: 5 }],
    ['a flat strategy has no unlimited side', [leg({}), leg({ side: 'SELL', premium: 3 })], { netPremium: -2, maxLoss: -2, maxProfit: -2 }],
    [
      'a bull call spread',
      [leg({}), leg({ side: 'SELL', strike: 110, premium: 2 })],
      { netPremium: -3, maxLoss: -3, maxProfit: 7, breakEvenPoints: [102.99] },
    ],
    ['a straddle', [leg({}), leg({ type: 'P' })], { netPremium: -10, maxLoss: -10, maxProfit: 'unlimited', breakEvenPoints: [89.99, 109.99] }],
  ])('%s', (_name, legs, expected) => {
    expect(computePayoff(legs, 100, 25).summary).toMatchObject(expected)
  })

  it.each([
    ['quantity 0', [leg({ quantity: 0 })]],
    ['strike 0', [leg({ strike: 0 })]],
    ['no legs', []],
  ])('%s makes the strategy invalid: no points, a zero summary', (_name, legs) => {
    expect(computePayoff(legs, 100, 25)).toEqual({ points: [], summary: { netPremium: 0, maxProfit: 0, maxLoss: 0, breakEvenPoints: [], totalQuantity: 0 } })
  })

  it('the range centres on the strikes without a price and never goes below 0', () => {
    expect(priceRange([leg({ strike: 90 }), leg({ strike: 110 })], null, 25)).toEqual([65, 135])
    expect(priceRange([leg({ strike: 10 }), leg({ strike: 200 })], 100, 25)).toEqual([0, 295])
  })

  it('the figures are worked out again only when legs, price or range change', () => {
    const legs = ref([leg({})])
    const price = ref<number | null>(100)
    const range = ref(25)
    const calc = usePayoffCalculations(legs, price, range)
    const read = () => [calc.points.value, calc.summary.value]
    read()
    read()
    price.value = 100
    read()
    expect(calc.computations()).toBe(1)
    price.value = 101
    read()
    range.value = 30
    read()
    legs.value = [leg({ strike: 105 })]
    read()
    expect(calc.computations()).toBe(4)
  })
})

describe('presets around ATM 100 (s = 5, P = 5)', () => {
  const shape = (name: string) => presetLegs(name, 100).map((l) => [l.side, l.type, l.strike, l.premium, l.quantity])
  it.each([
    ['longCall', [['BUY', 'C', 100, 5, 1]]],
    ['longPut', [['BUY', 'P', 100, 5, 1]]],
    ['shortCall', [['SELL', 'C', 100, 5, 1]]],
    ['shortPut', [['SELL', 'P', 100, 5, 1]]],
    ['bullCallSpread', [['BUY', 'C', 100, 5, 1], ['SELL', 'C', 105, 2.5, 1]]],
    ['bearPutSpread', [['BUY', 'P', 100, 5, 1], ['SELL', 'P', 95, 2.5, 1]]],
    ['straddle', [['BUY', 'C', 100, 5, 1], ['BUY', 'P', 100, 5, 1]]],
    ['strangle', [['BUY', 'C', 105, 3.5, 1], ['BUY', 'P', 95, 3.5, 1]]],
    ['ironCondor', [['BUY', 'P', 90, 1.5, 1], ['SELL', 'P', 95, 3, 1], ['SELL', 'C', 105, 3, 1], ['BUY', 'C', 110, 1.5, 1]]],
    ['butterfly', [['BUY', 'C', 95, 6, 1], ['SELL', 'C', 100, 5, 2], ['BUY', 'C', 105, 4, 1]]],
  ])('%s', (name, legs) => {
    expect(shape(name)).toEqual(legs)
  })

  it('the menu holds every preset once, in its four groups; ATM is not rounded', () => {
    expect(PRESET_GROUPS.flat()).toHaveLength(10)
    expect(presetLegs('longCall', 101.37)[0].strike).toBe(101.37)
  })

  it('leg ids are "leg_", the time and seven base-36 characters', () => {
    expect(newLegId(1700000000000)).toMatch(/^leg_1700000000000_[0-9a-z]{7}$/)
  })
})

describe('the leg form', () => {
  const form = emptyLegForm(100)
  it.each([
    ['a priced leg', { premium: 2.5 }, true],
    ['a zero premium', { premium: 0 }, true],
    ['no premium', { premium: null }, false],
    ['a negative premium', { premium: -1 }, false],
    ['strike 0', { strike: 0, premium: 1 }, false],
    ['quantity 9999', { quantity: 9999, premium: 1 }, true],
    ['quantity above 9999', { quantity: 10000, premium: 1 }, false],
    ['a fraction of a contract', { quantity: 1.5, premium: 1 }, false],
    ['the market price without one known', { useMarket: true }, false],
  ])('%s → %s', (_name, change, ok) => {
    expect(canSubmitLeg({ ...form, ...change }, null)).toBe(ok)
  })

  it('the market price fills the premium and names the contract', () => {
    const made = legFromForm({ ...form, useMarket: true }, { premium: 2.1, contractId: 'KMX\\ko\\C100' }, 'x')
    expect(made).toEqual({ id: 'x', type: 'C', side: 'BUY', strike: 100, quantity: 1, premium: 2.1, contractId: 'KMX\\ko\\C100' })
  })

  it.each([
    [101.37, 100],
    [103, 105],
    [null, null],
  ])('ATM for %s is %s', (price, strike) => {
    expect(atmStrike(price)).toBe(strike)
  })
})

describe('the market premium', () => {
  it.each([
    [{ bid_price: 2.0, offer_price: 2.2, last_price: 0 }, 2.1],
    [{ bid_price: 2.0, offer_price: null, last_price: 2.05 }, 2.05],
    [{ bid_price: 2.0, offer_price: null, last_price: 0 }, 2.0],
    [{ bid_price: 0, offer_price: 2.2, last_price: 0 }, 2.2],
    [{ bid_price: null, offer_price: null, last_price: 0 }, null],
  ])('%j prices at %s', (tick, price) => {
    const got = usablePrice(tick as never)
    if (price === null) expect(got).toBeNull()
    else expect(got).toBeCloseTo(price, 12)
  })

  const contracts: Contract[] = [
    { contract_date: 'C100M', contract_term: 'MAR25', strike_price: 100, c_p: 'call', expiry_date: null, tick_size: 1 },
    { contract_date: 'P100M', contract_term: 'MAR25', strike_price: 100, c_p: 'put', expiry_date: null, tick_size: 1 },
    { contract_date: 'C100A', contract_term: 'APR25', strike_price: 100, c_p: 'call', expiry_date: null, tick_size: 1 },
  ]
  it.each([
    ['KMX\\ko', 100, 'C', 'KMX\\ko\\C100M'],
    ['KMX\\ko', 100, 'P', 'KMX\\ko\\P100M'],
    ['KMX\\ko\\C100A', 100, 'C', 'KMX\\ko\\C100A'],
    ['KMX\\ko\\C100A', 100, 'P', null],
    ['KMX\\ko', 105, 'C', null],
    ['KMX', 100, 'C', null],
  ] as const)('%s strike %s %s → %s', (selection, strike, type, id) => {
    expect(matchingOption(selection, contracts, strike, type)).toBe(id)
  })
})

describe('the order a strategy would become', () => {
  const legs = [leg({ contractId: 'KMX\\ko\\C100M' }), leg({ side: 'SELL', type: 'P', strike: 95.5, premium: 2 })]
  it('legs without a contract are named "<symbol>_<kind>_<strike>"; the net price only for limits', () => {
    expect(buildPayoffOrderPayload('KMX\\ko', legs, { accountId: 'A1', orderType: 'LIMIT', netPrice: 3 })).toEqual({
      accountId: 'A1',
      symbol: 'KMX\\ko',
      orderType: 'LIMIT',
      netPrice: 3,
      legs: [
        { contractId: 'KMX\\ko\\C100M', side: 'BUY', quantity: 1, price: 5 },
        { contractId: 'KMX\\ko_P_95.5', side: 'SELL', quantity: 1, price: 2 },
      ],
    })
    expect(buildPayoffOrderPayload('KMX\\ko', legs, { accountId: 'A1', orderType: 'MARKET', netPrice: 3 })).not.toHaveProperty('netPrice')
  })

  it.each([
    ['a valid limit', true, 'S', { accountId: 'A', orderType: 'LIMIT', netPrice: 1 }, true],
    ['a limit without a price', true, 'S', { accountId: 'A', orderType: 'LIMIT', netPrice: 0 }, false],
    ['a market order', true, 'S', { accountId: 'A', orderType: 'MARKET', netPrice: null }, true],
    ['no account', true, 'S', { accountId: null, orderType: 'MARKET', netPrice: null }, false],
    ['no instrument', true, null, { accountId: 'A', orderType: 'MARKET', netPrice: null }, false],
    ['an invalid strategy', false, 'S', { accountId: 'A', orderType: 'MARKET', netPrice: null }, false],
  ] as const)('%s can be executed: %s', (_name, valid, symbol, choice, ok) => {
    expect(canExecute(valid, symbol, legs, choice)).toBe(ok)
  })
})

describe('texts and pieces of the screen', () => {
  it.each([
    [() => formatSignedUsd(5), '+$5.00'],
    [() => formatSignedUsd(0), '+$0.00'],
    [() => formatSignedUsd(-5), '-$5.00'],
    [() => formatExtreme('unlimited'), '∞'],
    [() => formatSignedUsd(legCashFlow({ side: 'BUY', premium: 5, quantity: 2 })), '-$10.00'],
  ])('%s', (format, text) => {
    expect(format()).toBe(text)
  })

  it('the curve splits at each sign change, the crossing shared by both pieces', () => {
    const pieces = splitBySign([
      { price: 90, pnl: -5 },
      { price: 100, pnl: 5 },
      { price: 110, pnl: 15 },
    ])
    expect(pieces).toEqual([
      { profit: false, data: [[90, -5], [95, 0]] },
      { profit: true, data: [[95, 0], [100, 5], [110, 15]] },
    ])
  })

  it.each([
    [{ last_price: 105, prev_settlement: 100, open: 90 }, { arrow: '▲', percent: '+5.00%' }],
    [{ last_price: 95, prev_settlement: null, open: 100 }, { arrow: '▼', percent: '-5.00%' }],
    [{ last_price: 100, prev_settlement: 100, open: null }, { arrow: '–', percent: '+0.00%' }],
    [{ last_price: 100, prev_settlement: null, open: null }, { arrow: '–', percent: '--' }],
  ])('%j changes %j', (record, change) => {
    expect(priceChange(record as never)).toMatchObject(change)
  })

  it('a saved state without a range or chart set-up gets 25 % and the defaults; broken legs are left out', () => {
    expect(readPayoffUiState({ ticker: 'KMX\\ko', legs: [leg({}), { id: 'x' }], priceRangePercent: 0 })).toEqual({
      ticker: 'KMX\\ko',
      expiry: null,
      legs: [leg({})],
      priceRangePercent: 25,
      chartConfig: DEFAULT_CHART_CONFIG,
    })
  })
})
