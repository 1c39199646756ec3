// The option chain's model: terms and chips, rows per strike, the greeks it holds, and how
// ticks and greeks land in its rows.
import { describe, expect, it, vi } from 'vitest'
import type { Contract, MarketDataGreeks, MarketDataPrice, Product } from '@/shared/events.generated'
import type { MarketDataSourceIdDto } from '@/api/types'
import {
  buildChainRows,
  chainCellText,
  chainGroups,
  chooseTerm,
  daysToExpiry,
  displayedContracts,
  expiryChips,
  nearestStrikes,
  readChainUiState,
  shortExpiry,
  subscriptionChange,
  subscriptionTarget,
  underlyingContractId,
  withGreeks,
  withTick,
} from '@/components/options/optionChainState'
import { optionChainColumns } from '@/components/options/optionChainColumns'
import { createGreeksSubscription, type GreeksPort } from '@/components/options/greeksSubscription'
import { useOptionChainRows } from '@/components/options/useOptionChainRows'

const KEY = 'KMX\\ko'
const contract = (date: string, term: string | null, strike: number | null, cp: 'call' | 'put' | null, expiry: string | null = '20250321'): Contract => ({
  contract_date: date,
  contract_term: term,
  strike_price: strike,
  c_p: cp,
  expiry_date: expiry,
  tick_size: 0.5,
})
const MAR = [contract('C95', 'MAR25', 95, 'call'), contract('P95', 'MAR25', 95, 'put'), contract('C100', ' MAR25 ', 100, 'call'), contract('C105', 'MAR25', 105, 'call')]
const APR = [contract('C100A', 'APR25', 100, 'call', '20250418'), contract('P100A', 'APR25', 100, 'put', '20250418')]
const ALL = [...MAR, ...APR]

describe('terms', () => {
  it.each([
    ['a product key opens on its first contract term', KEY, null, { term: 'MAR25', contractId: `${KEY}\\C95` }],
    ['a contract id opens on that contract term', `${KEY}\\P100A`, null, { term: 'APR25', contractId: `${KEY}\\P100A` }],
    ['a contract id not in the list has no term', `${KEY}\\GONE`, null, { term: null, contractId: `${KEY}\\GONE` }],
    ['a restored term some contract has stays', KEY, 'APR25', { term: 'APR25', contractId: null }],
    ['a restored term no contract has gives way', KEY, 'DEC30', { term: 'MAR25', contractId: `${KEY}\\C95` }],
  ])('%s', (_name, value, restored, expected) => {
    expect(chooseTerm(value, ALL, restored)).toEqual(expected)
  })

  it('a product without contracts has no term', () => {
    expect(chooseTerm(KEY, [], null)).toEqual({ term: null, contractId: null })
  })

  it('the displayed contracts are the term contracts in list order, trimmed terms matching', () => {
    expect(displayedContracts(KEY, ALL, 'MAR25')).toEqual([`${KEY}\\C95`, `${KEY}\\P95`, `${KEY}\\C100`, `${KEY}\\C105`])
    expect(displayedContracts(KEY, ALL, null)).toEqual([])
  })
})

describe('expiry chips', () => {
  const now = Date.UTC(2025, 2, 18, 15, 0)
  it.each([
    ['20250321', '2'],
    ['2025-03-21', '2'],
    ['20250318', '0'],
    ['20240101', '0'],
    ['2503', '-'],
    [null, '-'],
  ])('%s leaves %s days, rounded down and never below 0', (expiry, days) => {
    expect(daysToExpiry(expiry, now)).toBe(days)
  })

  it.each([
    ['20250321', 'Mar 21'],
    ['20251105', 'Nov 5'],
    [null, '--'],
    ['', '--'],
    ['Q3-25', 'Q3-25'],
  ])('%s is shown as %s', (expiry, text) => {
    expect(shortExpiry(expiry)).toBe(text)
  })

  it('one chip per distinct term in order of first appearance, dated by its first contract', () => {
    const chips = expiryChips([...ALL, contract('X', 'MAR25', 110, 'call', '20991231'), contract('Y', '  ', 1, 'call')], now)
    expect(chips).toEqual([
      { term: 'MAR25', expiryDate: '20250321', days: '2', expiry: 'Mar 21' },
      { term: 'APR25', expiryDate: '20250418', days: '30', expiry: 'Apr 18' },
    ])
  })
})

describe('rows', () => {
  it('call and put of one strike share a row; strikes come in ascending order', () => {
    const { rows, slots } = buildChainRows(KEY, [MAR[3], MAR[0], MAR[2], MAR[1]], 'MAR25')
    expect(rows.map((r) => [r.id, r.strike])).toEqual([
      ['MAR25-95', 95],
      ['MAR25-100', 100],
      ['MAR25-105', 105],
    ])
    expect(slots.get(`${KEY}\\C95`)).toEqual({ rowId: 'MAR25-95', side: 'call' })
    expect(slots.get(`${KEY}\\P95`)).toEqual({ rowId: 'MAR25-95', side: 'put' })
    expect(rows[0].callBid).toBeNaN()
    expect(rows[0].putWarn).toBe('')
  })

  it('a contract without a strike sits at 0, and one without a kind on the put side', () => {
    const { rows, slots } = buildChainRows(KEY, [contract('Z', 'MAR25', null, null)], 'MAR25')
    expect(rows.map((r) => r.strike)).toEqual([0])
    expect(slots.get(`${KEY}\\Z`)?.side).toBe('put')
  })

  it.each([
    [null, [90, 95, 100, 105, 110]],
    [Number.NaN, [90, 95, 100, 105, 110]],
    [101, [95, 100, 105]],
    [200, [100, 105, 110]],
  ])('with the underlying at %s the 3 nearest strikes are %j', (price, strikes) => {
    const { rows } = buildChainRows(KEY, [90, 95, 100, 105, 110].map((k) => contract(`C${k}`, 'T', k, 'call')), 'T')
    expect(nearestStrikes(rows, 3, price).map((r) => r.strike)).toEqual(strikes)
  })
})

describe('the underlying', () => {
  const product = { exchange_name: 'KMX', product_name: 'ko', underlying_product_name: ' kf ' } as Product
  const futures = [contract('2506', 'JUN25', null, null), contract('2503', 'MAR25', null, null)]
  it.each([
    ['the contract of the selected term', 'MAR25', 'KMX\\kf\\2503'],
    ['else the first contract', 'DEC25', 'KMX\\kf\\2506'],
  ])('is %s', (_name, term, id) => {
    expect(underlyingContractId(product, futures, term)).toBe(id)
  })
  it('is none without an underlying name or its contracts', () => {
    expect(underlyingContractId({ ...product, underlying_product_name: ' ' }, futures, 'MAR25')).toBeNull()
    expect(underlyingContractId(product, undefined, 'MAR25')).toBeNull()
  })
})

describe('greeks subscriptions', () => {
  it('the target is the displayed contracts then the underlying while visible, nothing while hidden', () => {
    expect(subscriptionTarget(true, ['a', 'b'], 'u')).toEqual(['a', 'b', 'u'])
    expect(subscriptionTarget(true, ['a'], null)).toEqual(['a'])
    expect(subscriptionTarget(false, ['a'], 'u')).toEqual([])
  })

  it.each([
    ['the same list sends nothing', ['a', 'b'], ['a', 'b'], null],
    ['another order is another list', ['a', 'b'], ['b', 'a'], { unsubscribe: ['a', 'b'], subscribe: ['b', 'a'] }],
    ['hiding releases everything', ['a', 'b'], [], { unsubscribe: ['a', 'b'], subscribe: [] }],
    ['showing subscribes again', [], ['a', 'b'], { unsubscribe: [], subscribe: ['a', 'b'] }],
  ])('%s', (_name, held, target, change) => {
    expect(subscriptionChange(held, target)).toEqual(change)
  })

  const source: MarketDataSourceIdDto = { kind: 'window', source: 'main', primaryId: 'dash', subId: 'chain-1' }
  function recorded(failing: Partial<Record<keyof GreeksPort, number>> = {}) {
    const calls: string[] = []
    const step = (name: keyof GreeksPort) => async (_s: MarketDataSourceIdDto, symbols: string[]) => {
      calls.push(`${name} ${symbols.join(',')}`)
      if (failing[name]) {
        failing[name]!--
        throw new Error('refused')
      }
    }
    return { calls, port: { subscribeSymbols: step('subscribeSymbols'), unsubscribeSymbols: step('unsubscribeSymbols') } }
  }

  it('hidden → every contract released, shown → subscribed again, the same list → nothing sent', async () => {
    const { calls, port } = recorded()
    let visible = true
    const sub = createGreeksSubscription(() => ({ source, symbols: subscriptionTarget(visible, ['a', 'b'], 'u') }), port)
    await sub.sync()
    await sub.sync()
    visible = false
    await sub.sync()
    visible = true
    await sub.sync()
    expect(calls).toEqual(['subscribeSymbols a,b,u', 'unsubscribeSymbols a,b,u', 'subscribeSymbols a,b,u'])
  })

  it('a refused release keeps the held list; nothing is sent before the source is complete', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const { calls, port } = recorded({ unsubscribeSymbols: 1 })
    let wanted = { source: { ...source, primaryId: '' } as MarketDataSourceIdDto, symbols: ['a'] }
    const sub = createGreeksSubscription(() => wanted, port)
    await sub.sync()
    expect(calls).toEqual([])
    wanted = { source, symbols: ['a'] }
    await sub.sync()
    wanted = { source, symbols: ['b'] }
    await sub.sync()
    expect(sub.held()).toEqual(['a'])
    await sub.sync()
    expect(calls).toEqual(['subscribeSymbols a', 'unsubscribeSymbols a', 'unsubscribeSymbols a', 'subscribeSymbols b'])
    expect(sub.held()).toEqual(['b'])
  })
})

describe('ticks and greeks in the rows', () => {
  const greeks = (over: Partial<MarketDataGreeks>): MarketDataGreeks =>
    ({
      contract_id: `${KEY}\\C95`,
      iv: 0.253,
      option_price: 1.5,
      warning_labels: ['NEAR_EXP', 'SURFACE'],
      greeks: { delta: 0.5, gamma: 0.1, vega: 0.2, theta: -0.01, rho: 0.03 },
      latency: {},
      ...over,
    }) as MarketDataGreeks

  it('iv 0.253 shows 25.3 in "IV %", warnings join with "|", greeks and the theo land on their side', () => {
    const [row] = buildChainRows(KEY, MAR, 'MAR25').rows
    const next = withGreeks(row, 'call', greeks({}))
    expect(chainCellText(next.callImpVol)).toBe('25.3')
    expect(next.callWarn).toBe('NEAR_EXP|SURFACE')
    expect([next.callTheo, next.callDelta, next.callGamma, next.callVega, next.callTheta, next.callRho]).toEqual([1.5, 0.5, 0.1, 0.2, -0.01, 0.03])
    expect(next.putImpVol).toBeNaN()
  })

  it('a tick sets the side prices and sizes; a missing member shows an empty cell', () => {
    const [row] = buildChainRows(KEY, MAR, 'MAR25').rows
    const tick = { contract_id: `${KEY}\\P95`, last_price: 2, bid_price: 1.5, offer_price: null, volume: 7, bid_volume: 3, offer_volume: null, last_vol: 1, open_interest: null } as MarketDataPrice
    const next = withTick(row, 'put', tick)
    expect([next.putTradeSize, next.putBid, next.putVolume, next.putBidVol, next.putLastVol]).toEqual([2, 1.5, 7, 3, 1])
    expect([next.putAsk, next.putAskVol, next.putOpenInterest].map(chainCellText)).toEqual(['', '', ''])
  })

  it.each([
    [25.3, '25.3'],
    [9.219999999, '9.22'],
    [0.016880412, '0.0169'],
    [4125, '4125'],
    [0, '0'],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    [null, ''],
  ])('the cell of %s reads %j', (value, text) => {
    expect(chainCellText(value)).toBe(text)
  })

  it('changes of one frame reach the grid as one transaction; other contracts are ignored', async () => {
    const transactions: string[][] = []
    const chain = useOptionChainRows(() => ({ applyTransactionAsync: ({ update }) => transactions.push(update.map((r) => r.id)) }))
    chain.replace(buildChainRows(KEY, MAR, 'MAR25'))
    chain.applyGreeks(greeks({}))
    chain.applyGreeks(greeks({ contract_id: 'KMX\\other\\C1' }))
    chain.applyPrices({ a: { contract_id: `${KEY}\\C105`, last_price: 3 } as MarketDataPrice, b: { contract_id: `${KEY}\\P95`, last_price: 1 } as MarketDataPrice })
    await vi.waitFor(() => expect(transactions).toHaveLength(1))
    expect(transactions[0].sort()).toEqual(['MAR25-105', 'MAR25-95'])
    expect(chain.current(chain.rows.value).find((r) => r.id === 'MAR25-95')?.callWarn).toBe('NEAR_EXP|SURFACE')
  })
})

describe('columns', () => {
  const t = (key: string) => key.split('.').pop()!
  it.each([
    ['both', ['calls', 'strikes', 'puts']],
    ['calls', ['calls', 'strikes']],
    ['puts', ['strikes', 'puts']],
  ] as const)('the side filter %s shows the groups %j', (filter, groups) => {
    expect(chainGroups(filter)).toEqual(groups)
    expect(optionChainColumns(filter, t).map((g) => g.groupId)).toEqual(groups)
  })

  it('the puts mirror the calls around a centred strike 110 wide; widths follow the header', () => {
    const [calls, strikes, puts] = optionChainColumns('both', (key) => ({ ImpVol: 'IV %', TradeSize: 'T/S', Theo: 'TheoV', OpenInterest: 'Open Interest Now' })[key.split('.').pop()!] ?? 'x')
    const ids = (g: { children: unknown[] }) => g.children.map((c) => (c as { colId: string }).colId)
    expect(ids(calls).slice(0, 2)).toEqual(['callTradeSize', 'callVolume'])
    expect(ids(calls).slice(-2)).toEqual(['callImpVol', 'callWarn'])
    expect(ids(puts).slice(0, 2)).toEqual(['putImpVol', 'putWarn'])
    expect(ids(puts).slice(-1)).toEqual(['putTradeSize'])
    expect(strikes.children[0]).toMatchObject({ colId: 'strike', width: 110 })
    const width = (g: typeof calls, id: string) => (g.children.find((c) => (c as { colId: string }).colId === id) as { width: number }).width
    expect(width(calls, 'callTheo')).toBe(72)
    expect(width(calls, 'callOpenInterest')).toBe(9 * 'Open Interest Now'.length)
  })
})

describe('saved state', () => {
  it('reads what it can and defaults the rest', () => {
    expect(readChainUiState({ ticker: ' KMX\\ko ', sideFilter: 'calls', strikeCount: 15, selectedContractTerm: 'MAR25' })).toMatchObject({
      ticker: 'KMX\\ko',
      sideFilter: 'calls',
      strikeCount: 15,
      selectedContractTerm: 'MAR25',
    })
    expect(readChainUiState({ sideFilter: 'all', strikeCount: 7 })).toMatchObject({ ticker: null, sideFilter: 'both', strikeCount: 10 })
    expect(readChainUiState(null)).toMatchObject({ ticker: null, sideFilter: 'both' })
  })
})
