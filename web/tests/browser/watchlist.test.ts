// The watchlist and the system monitor in the main window, in both themes and languages, used
// by keyboard alone: the picker adds contracts, scripted price events tick through the real
// stream worker into the grid, the arrows select rows, the menu key opens the row menu, the
// depth button opens its pop-outs, and the footer's chip badge shows the latency of each hop.
// Screenshots go under test-artifacts/watchlist/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { commandCalls, emit, LOOKS, useScriptedWindows, type Scenario } from './mockScenario'
import { pickContracts, tabBackTo, tabTo } from './keyboard'
import { contrastIn, contrastThroughFade } from './contrast'

const artifacts = resolve(__dirname, '../../test-artifacts/watchlist')
const MAIN_WINDOW = { width: 1400, height: 820 }
const WINDOW_TEST_MS = 120_000

const { open } = useScriptedWindows()

const product = (exchange: string, name: string, tick: number) => ({
  exchange_name: exchange,
  product_name: name,
  tick_size: tick,
  product_type: 1,
  option_type: null,
  underlying_product_name: '',
  contract_multiplier: 1,
  gtc_enabled: false,
})
const CONTRACT_DATES = ['202701', '202702', '202703']

const contractRecord = (date: string, tick: number) => ({ contract_date: date, tick_size: tick, expiry_date: null, c_p: null, strike_price: null, contract_term: null })
const stats = (cpu: number, used: number) => ({ cpu, memory_used: used, memory_total: 32000, memory_percent: (100 * used) / 32000 })

/** A signed-in main window whose catalogue holds two products and answers the market-data commands. */
async function openWatchlist(language: string, theme: string): Promise<Page> {
  const scenario: Scenario = {
    label: 'main',
    session: { username: 'ann', token: 't' },
    bootstrap: { label: 'main', workspaceId: 'default' },
    workspaceStore: { workspaces: ['default'], active: 'default' },
    settings: { language, theme },
    answers: {
      get_metadata_snapshot: {
        products: [product('SHFE', 'ag', 1), product('SHFE', 'au', 0.02)],
        revision: 1,
        loading_complete: true,
        enum_mappings: { instrument_status: { '2': 'Trading' } },
      },
      get_contract_list: {
        contracts_by_product: {
          'SHFE\\ag': CONTRACT_DATES.map((d) => contractRecord(d, 1)),
          'SHFE\\au': CONTRACT_DATES.map((d) => contractRecord(d, 0.02)),
        },
      },
      search_contracts: [],
      strategy_contract_list: [],
      get_trade_ws_status: null,
      md_subscribe_symbols: 'success',
      md_unsubscribe_symbols: 'success',
      md_set_visibility: 'success',
      md_price_decimals_snapshot: {},
      open_window: 'opened',
      system_stats: stats(23.46, 12000),
      app_stats: stats(4.2, 410),
    },
  }
  const page = await open('/main', MAIN_WINDOW, scenario)
  await page.waitForSelector('[data-test="watchlist-panel"] .ag-root')
  return page
}

const contract = (name: string, date: string) => `SHFE\\${name}\\${date}`

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(250)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}


/** The shown rows in display order, each as column id → cell text. */
const gridRows = (page: Page) =>
  page.$$eval('[data-test="watchlist-panel"] .ag-row[row-id]', (elements) => {
    const rows = new Map<number, Record<string, string>>()
    for (const row of elements) {
      const cells = rows.get(Number(row.getAttribute('row-index'))) ?? {}
      for (const cell of row.querySelectorAll('.ag-cell')) cells[cell.getAttribute('col-id') ?? ''] = cell.textContent?.trim() ?? ''
      rows.set(Number(row.getAttribute('row-index')), cells)
    }
    return [...rows.entries()].sort(([a], [b]) => a - b).map(([, cells]) => cells)
  })

/** The hops' stamps, 2, 1 and 1 ms apart, taken from one reading of the clock. */
function latencyStamps(now = Date.now()) {
  return { zelk_received_ms: now - 9, sent_to_nats_ms: now - 7, backend_received_ms: now - 6, backend_emitted_ms: now - 5 }
}

const price = (id: string, last: number, change: number, extra: Record<string, unknown> = {}) => ({
  kind: 'trade-md-price-update',
  mdp: {
    contract_id: id,
    last_price: last,
    change,
    volume: 1200,
    last_vol: 3,
    bid_price: last - 1,
    bid_volume: 7,
    offer_price: last + 1,
    offer_volume: 9,
    open: last - 5,
    high: last + 8,
    low: last - 9,
    limit_up: last + 100,
    limit_down: last - 100,
    close: null,
    prev_settlement: last - change,
    settlement: null,
    open_interest: 5400,
    trading_day: '20270105',
    timestamp: '2027-01-05T01:30:00Z',
    instrument_status: true,
    latency: latencyStamps(),
    ...extra,
  },
})

describe('watchlist by keyboard', () => {
  it.each(LOOKS)('picks contracts, ticks live, selects, removes by the menu and opens depth, %s %s', async (language, theme) => {
    const page = await openWatchlist(language, theme)
    await tabTo(page, '.watchlist-panel__picker')
    await pickContracts(page, 'ag', ['202701', '202702'])
    await pickContracts(page, 'au', ['202703'])
    const ids = [contract('ag', '202701'), contract('ag', '202702'), contract('au', '202703')]
    await expect.poll(() => gridRows(page).then((rows) => rows.map((r) => r.symbol))).toEqual(ids)
    await expect
      .poll(() => commandCalls(page, 'md_subscribe_symbols'))
      .toEqual(ids.map((id) => ({ dto: { source: { kind: 'window', source: 'main', primaryId: 'dashboard', subId: 'dashboard' }, symbols: [id] } })))
    await emit(page, 'trade:md:price', price(ids[0], 5321, 12))
    await emit(page, 'trade:md:price', price(ids[1], 5340, -3))
    await emit(page, 'trade:md:price', price(ids[2], 612.46, 1.5, { instrument_status: null, instrument_status_value: 2 }))
    await expect.poll(() => gridRows(page).then((rows) => rows.map((r) => r.lastPrice))).toEqual(['5321', '5340', '612.46'])
    // prices with each product's tick decimals (ag ticks 1, au 0.02)
    await expect
      .poll(() => gridRows(page).then((rows) => [rows[0].bidPrice, rows[2].bidPrice, rows[2].change, rows[1].change]))
      .toEqual(['5320', '611.46', '1.50', '-3'])
    await shoot(page, `watchlist-${language}-${theme}`)

    // arrows select, Shift extends; the menu key opens the menu of the keyboard's row
    await page.locator('[data-test="watchlist-panel"] .base-data-grid').focus()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Shift+ArrowDown')
    await expect.poll(() => page.locator('[data-test="watchlist-panel"] .ag-row-selected[row-id]').count()).toBe(2)
    await page.keyboard.press('Shift+F10')
    await page.locator('.vk-grid-menu').waitFor()
    await shoot(page, `watchlist-menu-${language}-${theme}`)
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    await expect
      .poll(() => page.evaluate(() => (document.activeElement as HTMLElement)?.textContent?.trim()))
      .toBe(language === 'zh' ? '删除 2 行' : 'Remove 2 Rows')
    await page.keyboard.press('Enter')
    await expect.poll(() => gridRows(page).then((r) => r.map((row) => row.symbol))).toEqual([ids[2]])
    await expect.poll(() => commandCalls(page, 'md_unsubscribe_symbols').then((calls) => calls.map((c: any) => c.dto.symbols))).toEqual([
      ids.slice(0, 2),
    ])

    // the depth button opens the selected contract's pop-out
    await page.keyboard.press('ArrowDown')
    await tabBackTo(page, '[data-test="open-market-depth"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => commandCalls(page, 'open_window').then((c) => c.length)).toBe(1)
    const [request] = (await commandCalls(page, 'open_window')).map((c: any) => c.request)
    expect(request.label).toMatch(/^market-depth-\d+$/)
    expect(request.title).toBe(`${language === 'zh' ? '市场深度' : 'Market Depth'} - ${ids[2]}`)
    expect(request.dockviewPanels['market-depth'][0]).toMatchObject({ id: 'market-depth', component: 'dompanel', params: { contractId: ids[2] } })

    // the footer's badge, reached by Tab, shows the machine's load and the hops of the next price
    await tabTo(page, '[data-test="system-monitor-badge"]')
    await page.locator('[data-test="system-monitor"]').waitFor()
    await expect.poll(() => page.textContent('[data-test="system-load"]')).toMatch(/23\.5% CPU • 12000MB \/ 32000MB \(37\.5%\)/)
    // the latency monitor starts with the first monitor shown: the next tick is the first it sees
    await expect.poll(() => page.textContent('[data-test="latency-last"]')).toContain(language === 'zh' ? '等待事件…' : 'Waiting for events…')
    await emit(page, 'trade:md:price', price(ids[2], 612.5, 1.54))
    // the stamped hops read as stamped; the page's own hops are measured, so only their shape is known
    await expect.poll(() => page.textContent('[data-test="latency-last"]')).toMatch(/ws→nats 2ms · nats→be 1ms · be emit 1ms · emit→fe \d+ms · fe→render \d+ms · total \d+ms/)
    // the rise flashes the last price: a held class, faded back by the style sheet once it ends
    const lastPrice = page.locator('[data-test="watchlist-panel"] .ag-row .ag-cell[col-id="lastPrice"]')
    await expect.poll(() => lastPrice.evaluate((cell) => ['flash-fades', 'flash-held-up'].every((c) => cell.classList.contains(c)))).toBe(true)
    await shoot(page, `system-monitor-${language}-${theme}`)
    await page.keyboard.press('Escape')
    await page.locator('[data-test="system-monitor"]').waitFor({ state: 'hidden' })
  }, WINDOW_TEST_MS)
})

describe('watchlist while the broker link is down', () => {
  it.each(LOOKS)('its prices are marked stale until the link is back, %s %s', async (language, theme) => {
    const page = await openWatchlist(language, theme)
    await tabTo(page, '.watchlist-panel__picker')
    await pickContracts(page, 'ag', ['202701'])
    const id = contract('ag', '202701')
    await expect.poll(() => gridRows(page).then((rows) => rows.map((r) => r.symbol))).toEqual([id])
    await emit(page, 'trade:md:price', price(id, 5321, 12))
    await expect.poll(() => gridRows(page).then((rows) => rows.map((r) => r.lastPrice))).toEqual(['5321'])
    await page.waitForFunction(() => (window as any).__mock.listenerCount('trade:ws:telemetry') > 0)
    await emit(page, 'trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: 'disconnected', reason_code: 'peer_closed' } })
    const mark = page.locator('[data-test="watchlist-panel"] [data-test="prices-stale"]')
    await expect.poll(() => mark.textContent()).toBe(language === 'zh' ? '已过时' : 'Stale')
    const lastPrice = page.locator('[data-test="watchlist-panel"] .ag-row .ag-cell[col-id="lastPrice"]').first()
    expect(await lastPrice.evaluate((cell) => getComputedStyle(cell).fontStyle)).toBe('italic')
    await shoot(page, `watchlist-link-down-${language}-${theme}`)
    await emit(page, 'trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: 'connected' } })
    await expect.poll(() => mark.count()).toBe(0)
    expect(await lastPrice.evaluate((cell) => getComputedStyle(cell).fontStyle)).toBe('normal')
  }, WINDOW_TEST_MS)
})

describe('watchlist flashes', () => {
  it.each(LOOKS)('a last price that rises or falls reads at 4.5:1 while it is held and through its fade, %s %s', async (language, theme) => {
    const page = await openWatchlist(language, theme)
    await tabTo(page, '.watchlist-panel__picker')
    await pickContracts(page, 'ag', ['202701'])
    const id = contract('ag', '202701')
    const last = '[data-test="watchlist-panel"] .ag-row .ag-cell[col-id="lastPrice"]'
    await emit(page, 'trade:md:price', price(id, 5321, 12))
    await expect.poll(() => page.textContent(last)).toBe('5321')
    for (const [move, held] of [[9, 'flash-held-up'], [-20, 'flash-held-down']] as const) {
      await emit(page, 'trade:md:price', price(id, 5321 + move, 12 + move))
      await expect.poll(() => page.getAttribute(last, 'class')).toContain(held)
      await shoot(page, `watchlist-${held}-${language}-${theme}`)
      expect(await contrastIn(page, `${last} .flash-cell`), held).toBeGreaterThanOrEqual(4.5)
      expect(await contrastThroughFade(page, `${last} .flash-cell`, held), `${held}, fading`).toBeGreaterThanOrEqual(4.5)
    }
  }, WINDOW_TEST_MS)
})
