import { describe, expect, it } from 'vitest'
import type { MarketDataDomPrice, MarketDataPrice } from '@/shared/events.generated'
import {
  MAX_FULL_LADDER_ROWS,
  MAX_VISIBLE_LADDER_LEVELS,
  aggregateDomTick,
  bandOf,
  buildDomRowId,
  buildRowsFromAggregated,
  centringAnchor,
  ladderRowHeight,
  lastPriceMove,
  nearestRowIndex,
  priceMarkOf,
  rangePercent,
  sameRowIds,
  shouldCentre,
  type LadderType,
  type WorkingAtPrice,
} from '@/components/dom/domLadderData'

const C = 'X\\Y\\2603'
const book = (bids: [number, number][], offers: [number, number][]): MarketDataDomPrice => ({
  contract_id: C,
  bid_dom: bids.map(([p, v]) => ({ p, v })),
  offer_dom: offers.map(([p, v]) => ({ p, v })),
  last_incremental_price_id: 0,
  incremental_price_id: 1,
})
const priceRecord = (fields: Partial<MarketDataPrice>): MarketDataPrice =>
  ({ contract_id: C, last_price: 0, change: 0, volume: 0, last_vol: null, bid_price: null, offer_price: null, open: null, high: null, low: null, ...fields }) as MarketDataPrice

const sample = book([[100, 4], [99, 2]], [[101, 3], [103, 7]])
const pricesOf = (type: LadderType, last?: number) =>
  aggregateDomTick(sample, last === undefined ? null : priceRecord({ last_price: last }), [], type).prices

describe('ladder prices', () => {
  it.each([
    ['All prices fills every step', 'full', undefined, [103, 102, 101, 100, 99]],
    ['DOM only lists the quoted prices', 'dom', undefined, [103, 101, 100, 99]],
    ['a last trade adds its row in All prices', 'full', 98, [103, 102, 101, 100, 99, 98]],
    ['a last trade adds its row in DOM only', 'dom', 98, [103, 101, 100, 99, 98]],
  ] as const)('%s', (_name, type, last, expected) => {
    expect(pricesOf(type, last)).toEqual(expected)
  })

  it('pads to 31 rows with filler rows named after the contract and their index', () => {
    const rows = buildRowsFromAggregated(aggregateDomTick(sample, null, [], 'full'), { contractId: C })
    expect(rows).toHaveLength(MAX_VISIBLE_LADDER_LEVELS)
    expect(rows.slice(0, 5).map((r) => r.id)).toEqual(['dom-103', 'dom-102', 'dom-101', 'dom-100', 'dom-99'])
    expect(rows[5].id).toBe(`empty-${C}-5`)
    expect(Number.isNaN(rows[30].price)).toBe(true)
    expect(buildRowsFromAggregated(aggregateDomTick(null, null, [], 'dom'), { contractId: '' })[0].id).toBe('empty-unknown-0')
    expect(rows.find((r) => r.price === 102)).toMatchObject({ buy: '', sell: '' })
    expect(rows.find((r) => r.price === 100)).toMatchObject({ buy: '4', sell: '' })
  })

  it('adds open, high, low and working-order prices; sums repeated levels', () => {
    const record = priceRecord({ last_price: 100, open: 97, high: 104, low: 96 })
    const agg = aggregateDomTick(book([[100, 1], [100, 2]], [[101, 1]]), record, [95.5], 'dom')
    expect(agg.prices).toEqual([104, 101, 100, 97, 96, 95.5])
    expect(agg.volumes.get(100)).toEqual({ bid: 3, ask: 0 })
  })

  it('best bid is the highest bid, best ask the lowest offer, none without volume', () => {
    expect(aggregateDomTick(sample, null, [], 'full')).toMatchObject({ bestBid: 100, bestAsk: 101 })
    expect(aggregateDomTick(book([[100, 0]], [[101, 0]]), null, [], 'dom')).toMatchObject({ bestBid: null, bestAsk: null })
  })

  it('gaps of 0.2 and 0.3 step by 0.1: every quoted price keeps its row and volume', () => {
    const agg = aggregateDomTick(book([[100.1, 1], [99.8, 2]], [[100.3, 5]]), null, [], 'full')
    expect(agg.prices).toEqual([100.3, 100.2, 100.1, 100, 99.9, 99.8])
    expect(agg).toMatchObject({ bestBid: 100.1, bestAsk: 100.3 })
    expect(agg.volumes.get(99.8)).toEqual({ bid: 2, ask: 0 })
  })

  it('with no positive difference the list stays', () => {
    expect(aggregateDomTick(book([[100, 1]], []), priceRecord({ last_price: 100 }), [], 'full').prices).toEqual([100])
  })

  it('All prices beyond the row bound (a zero last price beside a book at 5,000) shows the DOM-only list', () => {
    const far = book([[5000, 1]], [[5000.5, 1]])
    const agg = aggregateDomTick(far, priceRecord({ last_price: 0 }), [], 'full')
    expect(agg.prices).toEqual([5000.5, 5000, 0])
    const near = aggregateDomTick(book([[100.5, 1], [100, 1]], [[100 + (MAX_FULL_LADDER_ROWS - 1) * 0.5, 1]]), null, [], 'full')
    expect(near.prices).toHaveLength(MAX_FULL_LADDER_ROWS)
  })

  it('skips levels whose price or volume is not a number', () => {
    const bad = { ...sample, bid_dom: [{ p: Number.NaN, v: 1 }, { p: 100, v: 'x' as unknown as number }, { p: 99, v: 2 }] }
    expect(aggregateDomTick(bad, null, [], 'dom').prices).toEqual([103, 101, 99])
  })

  it('writes the last size on the last trade row and working labels on theirs', () => {
    const working = new Map<number, WorkingAtPrice>([[99, { buy: new Map([['u|1', 'L2']]), sell: new Map() }]])
    const record = priceRecord({ last_price: 101.0000001, last_vol: 6 })
    const rows = buildRowsFromAggregated(aggregateDomTick(sample, record, working.keys(), 'dom'), { contractId: C, price: record, working, workingVersion: 3 })
    expect(rows.find((r) => r.price === 101)?.last_size).toBe(6)
    expect(rows.find((r) => r.price === 100)?.last_size).toBeNull()
    expect(rows.find((r) => r.price === 99)).toMatchObject({ buyWorking: { 'u|1': 'L2' }, sellWorking: {}, workingVersion: 3 })
  })

  it('tells whether the cells can change in place', () => {
    const a = buildRowsFromAggregated(aggregateDomTick(sample, null, [], 'dom'), { contractId: C })
    const b = buildRowsFromAggregated(aggregateDomTick(book([[100, 9], [99, 1]], [[101, 1], [103, 1]]), null, [], 'dom'), { contractId: C })
    const c = buildRowsFromAggregated(aggregateDomTick(sample, null, [], 'full'), { contractId: C })
    expect(sameRowIds(a, b)).toBe(true)
    expect(sameRowIds(a, c)).toBe(false)
    expect(buildDomRowId(100.5)).toBe('dom-100.5')
  })
})

describe('bands, marks and look', () => {
  const best = { bestBid: 100, bestAsk: 101 }
  it.each([
    ['buy', 100, 'dom', 'bid'],
    ['buy', 99, 'dom', 'bid'],
    ['buy', 101, 'dom', null],
    ['sell', 101, 'dom', 'offer'],
    ['sell', 103, 'dom', 'offer'],
    ['sell', 100, 'dom', null],
    ['price', 100, 'dom', null],
    ['buy', 99, 'full', null],
    ['buy', Number.NaN, 'dom', null],
  ] as const)('%s cell at %s in %s: %s', (column, price, type, band) => {
    expect(bandOf(column, price, best, type)).toBe(band)
  })

  it.each([
    [100, 'last'],
    [104, 'high'],
    [97, 'open'],
    [96, 'low'],
    [98, null],
  ] as const)('row %s is marked %s', (price, mark) => {
    expect(priceMarkOf(price, priceRecord({ last_price: 100, high: 104, open: 97, low: 96 }))).toBe(mark)
  })

  it('the last price flashes up or down, not when equal', () => {
    expect([lastPriceMove(1, 2), lastPriceMove(2, 1), lastPriceMove(1, 1 + 1e-9), lastPriceMove(null, 1)]).toEqual(['up', 'down', null, null])
  })

  it.each([
    [22 + 31 * 20, 20],
    [100, 14],
    [0, 14],
    [22 + 31 * 20 + 1, 21],
  ])('container %s px gives rows of %s px', (height, row) => {
    expect(ladderRowHeight(height)).toBe(row)
  })

  it.each([
    [105, 100, 110, '50.0'],
    [100, 100, 110, '0.0'],
    [120, 100, 110, '100.0'],
    [103.33, 100, 110, '33.3'],
    [null, 100, 110, '50.0'],
    [105, 110, 110, '50.0'],
  ])('range bar: %s in %s..%s at %s%%', (value, low, high, percent) => {
    expect(rangePercent(value, low, high)).toBe(percent)
  })
})

describe('centring', () => {
  it.each([
    [{ bestBid: 100, bestAsk: 101 }, 50, 100],
    [{ bestBid: null, bestAsk: 101 }, 50, 101],
    [{ bestBid: null, bestAsk: null }, 50, 50],
    [{ bestBid: null, bestAsk: null }, 0, null],
  ])('%o with last %s centres on %s', (best, last, anchor) => {
    expect(centringAnchor(best, priceRecord({ last_price: last }))).toBe(anchor)
  })

  it('centred follows every update, static only once after a reset', () => {
    expect([shouldCentre('centered', true), shouldCentre('static', false), shouldCentre('static', true)]).toEqual([true, true, false])
  })

  it('takes the first row nearest to the target, skipping filler rows', () => {
    const rows = [{ price: 103 }, { price: 101 }, { price: 99 }, { price: Number.NaN }]
    expect([nearestRowIndex(rows, 100), nearestRowIndex(rows, 102.9), nearestRowIndex([{ price: Number.NaN }], 1)]).toEqual([1, 0, -1])
  })
})
