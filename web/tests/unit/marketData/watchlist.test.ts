import { describe, expect, it } from 'vitest'
import { i18n, setCatalogueLanguage } from '@/i18n'
import {
  applyPriceRecord,
  createWatchlistRow,
  formatWatchlistPrice,
  formatWatchlistTimestamp,
  isGain,
  mergePriceRecord,
  restoreWatchlistRow,
  watchlistStatusText,
} from '@/components/watchlist/watchlistRows'
import { WatchlistSubscriptions } from '@/components/watchlist/watchlistSubscriptions'
import { depthTargets, depthWindowLabels } from '@/components/watchlist/watchlistDepth'
import { columnWidth, watchlistColumnDefs } from '@/components/watchlist/watchlistColumns'
import { createWatchlistStore, savedWatchlistRows } from '@/components/watchlist/useWatchlistTable'

const filled = () => ({
  ...createWatchlistRow('X', 'r1'),
  lastPrice: 1,
  change: 2,
  volume: 3,
  lastVol: 4,
  bidPrice: 5,
  limitUp: 6,
  limitDown: 7,
  open: 8,
  timestamp: 't0',
  instrumentStatus: true,
})

describe('merging a price record into a row', () => {
  it.each([
    ['last and change empty when missing', {}, { lastPrice: null, change: null }],
    ['last and change empty when null', { last_price: null, change: null }, { lastPrice: null, change: null }],
    ['last and change taken', { last_price: 10, change: -1 }, { lastPrice: 10, change: -1 }],
    ['volume from volume', { volume: 30, last_vol: 40 }, { volume: 30, lastVol: 40 }],
    ['volume falls back on last_vol', { volume: null, last_vol: 41 }, { volume: 41, lastVol: 41 }],
    ['volume kept without either', {}, { volume: 3, lastVol: 4 }],
    ['a missing bid keeps the bid', {}, { bidPrice: 5 }],
    ['a null bid keeps the bid', { bid_price: null }, { bidPrice: 5 }],
    ['a null limit-up clears it', { limit_up: null }, { limitUp: null, limitDown: 7 }],
    ['a missing limit keeps it', {}, { limitUp: 6, limitDown: 7 }],
    ['limits taken', { limit_up: 60, limit_down: 70 }, { limitUp: 60, limitDown: 70 }],
    ['open and timestamp kept when null', { open: null, timestamp: null }, { open: 8, timestamp: 't0' }],
    ['open, status and trading day taken', { open: 9, instrument_status: false, trading_day: '20261216' }, { open: 9, instrumentStatus: false, tradingDay: '20261216' }],
  ])('%s', (_name, record, expected) => {
    const row = filled()
    const merged = mergePriceRecord(row, record as any)
    expect(merged).toMatchObject(expected)
    expect(merged).not.toBe(row)
    expect([merged.id, merged.symbol]).toEqual(['r1', 'X'])
    // Merged in place, the row itself reads the same.
    applyPriceRecord(row, record as any)
    expect(row).toEqual(merged)
  })
})

describe('drawing a row', () => {
  it.each([
    [1.5, 2, '1.50'],
    [1.5, null, '1.5'],
    [100, 0, '100'],
    [null, 2, ''],
    [Number.NaN, 2, ''],
    [Number.POSITIVE_INFINITY, null, ''],
    ['1.5', 2, ''],
  ])('price %s with %s decimals reads %j', (value, decimals, text) => {
    expect(formatWatchlistPrice(value, decimals)).toBe(text)
  })

  it('shows the record time in local time, and nothing for an unreadable one', () => {
    const local = new Date(Date.UTC(2026, 11, 16, 1, 2, 3))
    const pad = (n: number) => String(n).padStart(2, '0')
    const expected = `${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())} ${pad(local.getHours())}:${pad(local.getMinutes())}:${pad(local.getSeconds())}`
    expect(formatWatchlistTimestamp('2026-12-16T01:02:03Z')).toBe(expected)
    expect(formatWatchlistTimestamp('2026-12-16 01:02:03')).toBe(expected)
    for (const bad of ['yesterday', '', null, 42]) expect(formatWatchlistTimestamp(bad)).toBe('')
  })

  it.each([
    ['mapped value', 3, null, { instrument_status: { '3': ' Auction ' } }, 'Auction', 'Auction'],
    ['unmapped value', 3, true, {}, 'Status 3', '状态 3'],
    ['no value, open', null, true, null, 'Open', '开市'],
    ['no value, closed', null, false, null, 'Closed', '收市'],
    ['nothing', null, null, null, 'Unknown', '未知'],
  ])('status: %s', (_name, instrumentStatusValue, instrumentStatus, mappings, en, zh) => {
    const status = watchlistStatusText({ instrumentStatusValue, instrumentStatus }, mappings as any)
    const read = () => ('label' in status ? status.label : i18n.global.t(status.key, status.values ?? {}))
    expect(read()).toBe(en)
    setCatalogueLanguage('zh')
    expect(read()).toBe(zh)
    setCatalogueLanguage('en')
  })

  it('draws no change or a rise as a gain, a fall as a loss', () => {
    expect([isGain(undefined), isGain(null), isGain(0), isGain(1), isGain(-0.5)]).toEqual([true, true, true, true, false])
  })

  it('heads the columns with the screen texts, widths following them in each language', () => {
    const headers = (lang: 'en' | 'zh') => {
      setCatalogueLanguage(lang)
      const look = { t: i18n.global.t as any, enumMappings: () => null, gainColor: 'g', lossColor: 'r' }
      return watchlistColumnDefs(look).map((c) => [c.field, c.headerName, c.width, !!c.hide, c.sortable, !!c.filter])
    }
    const en = headers('en')
    const zh = headers('zh')
    setCatalogueLanguage('en')
    expect(en.map((c) => c[1])).toEqual([
      'Contract', 'Last', 'Bid Vol', 'Bid', 'Ask', 'Ask Vol', 'Volume', 'Last Vol', 'Change', 'Open', 'High', 'Low', 'Limit Up', 'Limit Down',
      'Close', 'Prev Settle', 'Settle', 'Open Interest', 'Trading Day', 'Timestamp', 'Instrument Status Value', 'Status',
    ])
    expect(zh.map((c) => c[1])).toEqual([
      '合约', '最新价', '买量', '买价', '卖价', '卖量', '成交量', '最新成交量', '涨跌', '开盘', '最高', '最低', '涨停价', '跌停价',
      '收盘', '前结算价', '结算价', '持仓量', '交易日', '时间戳', '合约状态值', '状态',
    ])
    expect(en[15]).toEqual(['prevSettlement', 'Prev Settle', 14 * 11 + 40, false, true, false])
    expect(zh[7]).toEqual(['lastVol', '最新成交量', 14 * 5 + 40, false, true, false])
    expect(en[0]).toEqual(['symbol', 'Contract', 14 * 8 + 40, false, true, true])
    expect(zh[0]).toEqual(['symbol', '合约', 14 * 8 + 40, false, true, true])
    expect(en[20][3]).toBe(true)
    expect(columnWidth('')).toBe(14 * 8 + 40)
  })
})

describe('watchlist subscriptions', () => {
  type Sent = [string, unknown]
  function harness() {
    const sent: Sent[] = []
    const port = {
      subscribe: async (symbols: string[]) => void sent.push(['sub', symbols]),
      unsubscribe: async (symbols: string[]) => void sent.push(['unsub', symbols]),
      setVisibility: async (visible: boolean) => void sent.push(['visible', visible]),
    }
    const subs = new WatchlistSubscriptions(port)
    const rows = (...symbols: string[]) => symbols.map((symbol) => ({ symbol }))
    const settled = async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve()
      return sent.splice(0)
    }
    return { subs, rows, settled }
  }

  async function shownAndRestored() {
    const h = harness()
    h.subs.viewChanged(true, true)
    h.subs.setRestored(true)
    await h.settled()
    return h
  }

  it.each<[string, string[][], Sent[]]>([
    ['adding X twice subscribes X once', [[], ['X'], ['X', 'X']], [['sub', ['X']]]],
    ['removing one of two X rows sends nothing, the other releases X', [['X', 'X'], ['X'], []], [['sub', ['X']], ['unsub', ['X']]]],
    ['a blank row is never sent', [[''], ['', 'Y'], ['Y']], [['sub', ['Y']]]],
    ['padded symbols count trimmed', [[' X '], ['X']], [['sub', ['X']]]],
    ['a swap subscribes the new first, then releases the old', [['X', 'Y'], ['Y', 'Z']], [['sub', ['X', 'Y']], ['sub', ['Z']], ['unsub', ['X']]]],
  ])('%s', async (_name, steps, expected) => {
    const { subs, rows, settled } = await shownAndRestored()
    for (const step of steps) subs.rowsChanged(rows(...step))
    expect(await settled()).toEqual(expected)
  })

  it('hidden: says so, sends nothing for row changes, and on showing again says so and subscribes every symbol once', async () => {
    const { subs, rows, settled } = await shownAndRestored()
    subs.rowsChanged(rows('X'))
    subs.viewChanged(false, true)
    subs.rowsChanged(rows('X', 'Y', ''))
    subs.rowsChanged(rows('Y', ''))
    expect(await settled()).toEqual([['sub', ['X']], ['visible', false]])
    subs.viewChanged(true, true)
    expect(await settled()).toEqual([['visible', true], ['sub', ['Y']]])
  })

  it('rows restored while visible are subscribed once, right after the restore; nothing before it', async () => {
    const { subs, rows, settled } = harness()
    subs.viewChanged(false, true)
    subs.viewChanged(true, true)
    expect(await settled()).toEqual([['visible', false], ['visible', true]])
    subs.setRestored(true)
    subs.rowsChanged(rows('X', 'Y'))
    expect(await settled()).toEqual([['sub', ['X', 'Y']]])
  })

  it('an incomplete source sends nothing; once complete it reports its visibility and subscribes what it holds', async () => {
    const { subs, rows, settled } = harness()
    subs.viewChanged(true, false)
    subs.setRestored(true)
    subs.rowsChanged(rows('X'))
    expect(await settled()).toEqual([])
    subs.viewChanged(true, true)
    expect(await settled()).toEqual([['visible', true], ['sub', ['X']]])
    subs.unmounted()
    expect(await settled()).toEqual([['visible', false]])
  })

  it('commands reach the desktop one after another, even after a failure', async () => {
    const order: string[] = []
    let release!: () => void
    const subs = new WatchlistSubscriptions({
      subscribe: () => new Promise<void>((resolve) => (release = () => (order.push('sub'), resolve()))),
      unsubscribe: async () => void order.push('unsub'),
      setVisibility: async (visible) => {
        order.push(`visible ${visible}`)
        if (!visible) throw new Error('refused')
      },
    })
    subs.viewChanged(true, true)
    subs.setRestored(true)
    subs.rowsChanged([{ symbol: 'X' }])
    subs.viewChanged(false, true)
    subs.viewChanged(true, true)
    for (let i = 0; i < 5; i++) await Promise.resolve()
    expect(order).toEqual(['visible true'])
    release()
    await new Promise((r) => setTimeout(r, 0))
    expect(order).toEqual(['visible true', 'sub', 'visible false', 'visible true'])
    release()
    await new Promise((r) => setTimeout(r, 0))
    expect(order).toEqual(['visible true', 'sub', 'visible false', 'visible true', 'sub'])
  })
})

describe('watchlist rows saved and depth windows', () => {
  it('restores saved rows in order, skipping ids without a row, with an empty selection and no prices', () => {
    const store = createWatchlistStore()
    const saved = savedWatchlistRows({
      rows: [{ type: 'other' }, { type: 'watchlist', payload: { order: ['a', 'gone', 'b'], rows: { a: { id: 'a', symbol: 'X' }, b: { id: 'b', symbol: '' } } } }],
    })
    store.loadPersisted(saved)
    expect(store.order.value).toEqual(['a', 'b'])
    expect(store.rowsMap.value.get('a')).toMatchObject({ symbol: 'X', lastPrice: null })
    expect(store.selectedRowIds.value).toEqual([])
    expect(store.toJSON()).toEqual({ order: ['a', 'b'], rows: { a: { id: 'a', symbol: 'X' }, b: { id: 'b', symbol: '' } } })
    expect(savedWatchlistRows(null)).toBeNull()
    expect(restoreWatchlistRow({ symbol: 'X' })).toBeNull()
  })

  it.each([
    ['selected symbols in order, each once, blanks dropped', [' X ', '', 'Y', 'X'], 'P', 'Q', ['X', 'Y']],
    ['the published symbol without a selection', [], 'P', 'Q', ['P']],
    ['the picker value without a published one', [''], null, ' Q ', ['Q']],
    ['no contract at all', [], null, null, []],
  ])('depth targets: %s', (_name, selected, published, picker, expected) => {
    expect(depthTargets(selected, published, picker)).toEqual(expected)
  })

  it('labels one depth window by the time, several by position', () => {
    expect(depthWindowLabels(1, 1700)).toEqual(['market-depth-1700'])
    expect(depthWindowLabels(2, 1700)).toEqual(['market-depth-1700-1', 'market-depth-1700-2'])
  })
})
