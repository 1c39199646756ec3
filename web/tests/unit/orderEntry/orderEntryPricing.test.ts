import { describe, expect, it } from 'vitest'
import { marketStatus, midOf, pricePrecision, priceStep, resolveOrderTickSize, snapPrice, spreadOf } from '@/components/order-entry/orderEntryPricing'

describe('tick size, precision and step', () => {
  it.each([
    ['the strategy tick first', { strategy: 0.5, product: 0.25 }, 0.5],
    ['a strategy tick of 0 does not count', { strategy: 0, product: 0.25 }, 0.25],
    ['the product tick before the market data', { product: 0.25, marketData: 0.1, instrument: 1 }, 0.25],
    ['the market data tick', { marketData: 0.1, instrument: 1 }, 0.1],
    ['the instrument tick last', { instrument: 5 }, 5],
    ['none', { product: -1, marketData: Number.NaN }, null],
  ])('%s', (_case, sources, tick) => {
    expect(resolveOrderTickSize(sources)).toBe(tick)
  })

  it.each<[number | null, number | null, number | null, number]>([
    [0.25, null, 2, 0.25],
    [5, 4, 0, 5],
    [1, null, 0, 1],
    [0.0001, null, 4, 0.0001],
    [0.000000001, null, 8, 0.000000001],
    [null, 3, 3, 0.001],
    [null, 12, 8, 1e-8],
    [null, null, null, 1],
  ])('tick %s with market decimals %s: %s decimals, step %s', (tick, marketDecimals, decimals, step) => {
    expect(pricePrecision(tick, marketDecimals)).toBe(decimals)
    expect(priceStep(tick, pricePrecision(tick, marketDecimals))).toBe(step)
  })
})

describe('snapping', () => {
  it.each<[number | null, number | null, number | null]>([
    [101.3, 0.25, 101.25],
    [101.38, 0.25, 101.5],
    [0.30000000000000004, 0.1, 0.3],
    [1234, 5, 1235],
    [101.3, null, 101.3],
    [Number.NaN, 0.25, null],
    [null, 0.25, null],
  ])('%s on tick %s gives %s', (value, tick, snapped) => {
    expect(snapPrice(value, tick)).toBe(snapped)
  })

  it('spread and mid need both sides', () => {
    expect(spreadOf(100.1, 100.3)).toBe(0.2)
    expect(spreadOf(null, 100.3)).toBeNull()
    expect(midOf(100, 100.5)).toBe(100.25)
    expect(midOf(100, undefined)).toBeNull()
  })
})

describe('the market line status', () => {
  const labels = { '1': 'Continuous Trading', '2': 'Closed', '3': 'Auction', '4': 'Session Ended' }
  it.each([
    ['a trading label', { instrument_status_value: 1 }, { label: 'Continuous Trading' }, 'success'],
    ['a closed label', { instrument_status_value: 2, instrument_status: true }, { label: 'Closed' }, 'error'],
    ['an ended label', { instrument_status_value: 4 }, { label: 'Session Ended' }, 'error'],
    ['another label', { instrument_status_value: 3 }, { label: 'Auction' }, 'warning'],
    ['a value without label', { instrument_status_value: 9, instrument_status: true }, { key: 'orderEntryPanel.market.status', values: { value: 9 } }, 'warning'],
    ['the open flag', { instrument_status: true }, { key: 'orderEntryPanel.market.open' }, 'success'],
    ['the closed flag', { instrument_status: false }, { key: 'orderEntryPanel.market.closed' }, 'error'],
    ['nothing known', null, { key: 'orderEntryPanel.market.unknown' }, 'warning'],
  ])('%s', (_case, price, text, tone) => {
    expect(marketStatus(price, labels)).toEqual({ text, tone })
  })
})
