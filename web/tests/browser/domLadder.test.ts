// The depth ladder on the built main window, driven by the keyboard in both themes and
// languages: the snapshot shows at once, scripted depth and price events move it, Enter on a
// bid sends a limit, the menu key on an empty ask a stop, a working order's badge is reached
// by Tab and cancelled from its list, and a one-click button without a quote says nothing
// was sent; then its badges once by pointer (double click, drag). Screenshots go under
// test-artifacts/dom/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { commandCalls, emit, LOOKS, useScriptedWindows } from './mockScenario'
import { tabTo } from './keyboard'
import { contrastIn, contrastThroughFade } from './contrast'
import { ORDER_TYPE_OPTIONS } from '@/utils/orderConstants'

const artifacts = resolve(__dirname, '../../test-artifacts/dom')
const WINDOW = { width: 900, height: 860 }
const TEST_MS = 120_000
const CONTRACT = 'CME\\ES\\202612'

const { open } = useScriptedWindows()

const levels = (pairs: [number, number][]) => pairs.map(([p, v]) => ({ p, v }))
const book = (bids: [number, number][], offers: [number, number][]) => ({
  contract_id: CONTRACT,
  bid_dom: levels(bids),
  offer_dom: levels(offers),
  last_incremental_price_id: 0,
  incremental_price_id: 1,
})
const price = (last: number, fields: Record<string, unknown> = {}) => ({
  kind: 'trade-md-price-update',
  mdp: {
    contract_id: CONTRACT,
    last_price: last,
    change: 0.5,
    volume: 100,
    last_vol: 2,
    bid_price: 100,
    bid_volume: 4,
    offer_price: 100.5,
    offer_volume: 3,
    open: 99,
    high: 101.5,
    low: 98.5,
    timestamp: '2027-01-05T01:30:00Z',
    instrument_status: true,
    ...fields,
  },
})
const workingOrder = (seq: number, status: string) => ({
  kind: 'trade-order-update',
  order: {
    seq,
    order: {
      contract_id: CONTRACT,
      client_order_id: 'ann|77',
      order_id: 'O77',
      trader_account: 'ACC1',
      side: 'buy',
      order_type: 'limit',
      qty: 3,
      remaining_qty: 2,
      price1: '99.5',
      status,
    },
  },
})

const leaf = (id: string, views: string[]) => ({ type: 'leaf', size: 900, data: { id, views, activeView: views[0] } })
const ladderLayout = {
  grid: { root: { type: 'branch', size: 820, data: [leaf('1', ['market-depth'])] }, width: 900, height: 820, orientation: 'HORIZONTAL' },
  panels: { 'market-depth': { id: 'market-depth', contentComponent: 'dompanel', title: 'Market Depth', params: { contractId: CONTRACT } } },
  activeGroup: '1',
}

async function openLadder(language: string, theme: string, confirm = true): Promise<Page> {
  const [exchange, product, date] = CONTRACT.split('\\')
  const page = await open('/main', WINDOW, {
    label: 'main',
    session: { username: 'ann', token: 't' },
    bootstrap: { label: 'main', workspaceId: 'default' },
    workspaceStore: { workspaces: ['default'], active: 'default' },
    layouts: { dashboard: ladderLayout },
    settings: { language, theme, confirmOrderAddActions: false, confirmOrderCancelActions: confirm, confirmOrderAmendActions: confirm },
    answers: {
      list_trading_accounts: { revision: 2, merged_accounts: ['ACC1'], accounts_by_connection: { zelk: { ann: ['ACC1'] } } },
      get_metadata_snapshot: {
        revision: 1,
        loading_complete: true,
        products: [{ exchange_name: exchange, product_name: product, tick_size: 0.5, contract_multiplier: 50, gtc_enabled: true, option_type: null, product_type: 1, underlying_product_name: '' }],
        enum_mappings: {},
      },
      get_contract_list: { contracts_by_product: { [`${exchange}\\${product}`]: [{ contract_date: date, tick_size: 0.5 }] } },
      search_contracts: [],
      strategy_contract_list: [],
      list_broker_connections: [],
      md_price_decimals_snapshot: {},
      md_dom_snapshot: book([[100, 4], [99.5, 6]], [[100.5, 3], [101.5, 8]]),
      md_dom_subscribe_symbols: 'success',
      md_dom_unsubscribe_symbols: 'success',
      md_dom_set_visibility: 'success',
      outright_order_ops: 'ok',
    },
  })
  await page.waitForSelector('[data-test="dom-ladder"] .ag-row[row-id="dom-100"]')
  return page
}

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(250)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

/** The priced rows, top to bottom, as "bids|price|asks". */
const ladderRows = (page: Page) =>
  page.$$eval('[data-test="dom-ladder"] .ag-row[row-id^="dom-"]', (rows) =>
    rows
      .map((row) => ({
        at: Number(row.getAttribute('row-index')),
        text: ['buy', 'price', 'sell'].map((c) => row.querySelector(`[col-id="${c}"]`)?.textContent?.trim() ?? '').join('|'),
      }))
      .sort((a, b) => a.at - b.at)
      .map((r) => r.text),
  )

const focusedCell = (page: Page) =>
  page.evaluate(() => {
    const cell = document.activeElement?.closest('.ag-cell')
    return cell ? `${cell.closest('.ag-row')?.getAttribute('row-id')}:${cell.getAttribute('col-id')}` : null
  })

/** Moves the grid's focused cell with the arrows until it is on the row and column wanted. */
async function arrowToCell(page: Page, rowId: string, column: string): Promise<void> {
  for (let i = 0; i < 60 && (await focusedCell(page)) !== `${rowId}:${column}`; i++) {
    const [row, col] = ((await focusedCell(page)) ?? ':').split(':')
    const order = ['buy', 'price', 'sell']
    if (col !== column) await page.keyboard.press(order.indexOf(col) < order.indexOf(column) ? 'ArrowRight' : 'ArrowLeft')
    else {
      const rows = await page.$$eval('[data-test="dom-ladder"] .ag-row', (els) =>
        els.map((e) => [Number(e.getAttribute('row-index')), e.getAttribute('row-id')] as const),
      )
      const index = (id: string) => rows.find(([, r]) => r === id)?.[0] ?? -1
      await page.keyboard.press(index(row) < index(rowId) ? 'ArrowDown' : 'ArrowUp')
    }
  }
  expect(await focusedCell(page)).toBe(`${rowId}:${column}`)
}

const sentOrders = (page: Page) => commandCalls(page, 'outright_order_ops').then((calls) => calls.map((c: any) => c.orderRequest.action))

describe('depth ladder by keyboard', () => {
  it.each(LOOKS)('shows the book, trades from cells and badges, %s %s', async (language, theme) => {
    const page = await openLadder(language, theme)
    const zh = language === 'zh'
    // the snapshot at once, "DOM only"; the tab names the contract
    await expect.poll(() => ladderRows(page)).toEqual(['|101.5|8', '|100.5|3', '4|100.0|', '6|99.5|'])
    await expect.poll(() => page.textContent('.dv-tab')).toContain(`${zh ? '市场深度' : 'Market Depth'} - ${CONTRACT}`)
    // depth is held before prices, under the panel's own window source
    const sourceOf = { kind: 'window', source: 'main', primaryId: 'dashboard', subId: 'market-depth' }
    await expect.poll(() => commandCalls(page, 'md_subscribe_symbols')).toEqual([{ dto: { source: sourceOf, symbols: [CONTRACT] } }])
    await expect.poll(() => commandCalls(page, 'md_dom_subscribe_symbols')).toEqual([{ dto: { source: sourceOf, symbols: [CONTRACT] } }])

    // a depth record and a price move the ladder; the last trade row shows its size
    await emit(page, 'trade:md:price', price(100.5))
    await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book([[100, 5], [99.5, 6]], [[100.5, 2], [101.5, 8]]) })
    await expect.poll(() => ladderRows(page)).toEqual(['|101.5|8', '|100.5 | 2|2', '5|100.0|', '6|99.5|', '|99.0|', '|98.5|'])
    await expect.poll(() => page.textContent('[data-test="dom-last"]')).toBe('100.5')

    // "All prices" by keyboard fills the step between 100.5 and 101.5
    await tabTo(page, '[data-test="dom-footer-allPrices"]', undefined, 80)
    await page.keyboard.press('Enter')
    await expect.poll(() => ladderRows(page).then((rows) => rows.length)).toBe(7)
    await tabTo(page, '[data-test="dom-footer-domOnly"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => ladderRows(page).then((rows) => rows.length)).toBe(6)

    // Enter on the bid of 100 sends a limit buy of 5 there; the menu key on the empty ask of 99.5 a stop
    await page.locator('[data-test="dom-ladder"] .ag-header-cell[col-id="buy"]').focus()
    await page.keyboard.press('ArrowDown')
    await arrowToCell(page, 'dom-100', 'buy')
    await page.keyboard.press('Enter')
    await expect.poll(() => sentOrders(page).then((a) => a.length)).toBe(1)
    await arrowToCell(page, 'dom-99.5', 'sell')
    await page.keyboard.press('ContextMenu')
    await expect.poll(() => sentOrders(page).then((a) => a.length)).toBe(2)
    const [limit, stop] = await sentOrders(page)
    expect(limit.payload).toMatchObject({ order_side: 'buy', order_type: 'limit', price1: 100, lots: 5, is_fixed_price: true, trader_account: 'ACC1' })
    expect(stop.payload).toMatchObject({ order_side: 'sell', order_type: 'stop', price1: 99.5 })
    const audits = () => commandCalls(page, 'append_order_audit_event').then((calls) => calls.map((c: any) => c.event))
    await expect
      .poll(() => audits().then((events) => events[0]))
      .toMatchObject({ entryPoint: 'market_depth', requestChannel: 'frontend_command', windowLabel: 'main', panelId: 'market-depth' })

    // a working order shows as a badge; Tab from its cell reaches it, Enter lists it, its Cancel asks and sends
    await emit(page, 'trade:orders', workingOrder(1, 'working'))
    await expect.poll(() => page.textContent('[data-test="dom-badge-buy"]:visible')).toBe('+L2')
    await shoot(page, `dom-${language}-${theme}`)
    await page.locator('[data-test="dom-ladder"] .ag-header-cell[col-id="buy"]').focus()
    await page.keyboard.press('ArrowDown')
    await arrowToCell(page, 'dom-99.5', 'buy')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')
    await page.locator('[data-test="dom-badge-menu"]').waitFor()
    await shoot(page, `dom-badge-menu-${language}-${theme}`)
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-test'))).toBe('dom-badge-cancel-ann|77')
    await page.keyboard.press('Enter')
    await page.waitForSelector('.order-confirm')
    await shoot(page, `dom-cancel-confirm-${language}-${theme}`)
    await tabTo(page, '.order-confirm .n-button:last-child')
    await page.keyboard.press('Enter')
    await expect.poll(() => sentOrders(page).then((a) => a.length)).toBe(3)
    expect((await sentOrders(page))[2]).toEqual({ action_type: 'cancel', payload: { client_order_id: 'ann|77' } })
    // filled, the badge goes
    await emit(page, 'trade:orders', { ...workingOrder(2, 'filled'), order: { ...workingOrder(2, 'filled').order, order: { ...workingOrder(2, 'filled').order.order, remaining_qty: 0 } } })
    await expect.poll(() => page.locator('[data-test="dom-badge-buy"]:visible').count()).toBe(0)

    // with no offer, Take Ask sends nothing and says so
    await emit(page, 'trade:md:price', price(100.5, { offer_price: null, offer_volume: null }))
    await tabTo(page, '[data-test="dom-action-take_ask_l1"]', undefined, 80)
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('.n-notification', { hasText: zh ? '未发送订单' : 'Nothing was sent' }).count()).toBe(1)
    expect((await sentOrders(page)).length).toBe(3)
    await shoot(page, `dom-refused-${language}-${theme}`)

    // a one-click button's order is audited under the ladder's window and panel, as a cell's is
    await tabTo(page, '[data-test="dom-action-join_bid_l1"]', undefined, 80)
    await page.keyboard.press('Enter')
    await expect.poll(() => sentOrders(page).then((a) => a.length)).toBe(4)
    expect((await sentOrders(page))[3].payload).toMatchObject({ order_side: 'buy', order_type: 'limit', price1: 100 })
    await expect
      .poll(() => audits().then((events) => events.at(-1)))
      .toMatchObject({ entryPoint: 'market_depth', windowLabel: 'main', panelId: 'market-depth', price: 100 })
  }, TEST_MS)
})

// Moving an order has no keyboard path here (the orders screen amends by keyboard).
describe('depth ladder badges by pointer', () => {
  it('a double click on a badge cancels its order and a drag two rows down moves it, with no order from the cells beneath', async () => {
    const page = await openLadder('en', 'dark', false)
    await emit(page, 'trade:md:price', price(100.5))
    await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book([[100, 5], [99.5, 6]], [[100.5, 2], [101.5, 8]]) })
    await expect.poll(() => ladderRows(page).then((rows) => rows.length)).toBe(6)
    await emit(page, 'trade:orders', workingOrder(1, 'working'))
    const badge = page.locator('[data-test="dom-badge-buy"]:visible')
    await badge.waitFor()
    await badge.dblclick()
    await expect.poll(() => sentOrders(page)).toEqual([{ action_type: 'cancel', payload: { client_order_id: 'ann|77' } }])

    const box = (await badge.boundingBox())!
    const rowHeight = (await page.locator('[data-test="dom-ladder"] .ag-row[row-id="dom-99.5"]').boundingBox())!.height
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + rowHeight, { steps: 4 })
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 2 * rowHeight, { steps: 4 })
    await page.mouse.up()
    await expect.poll(() => sentOrders(page).then((a) => a.length)).toBe(2)
    expect((await sentOrders(page))[1]).toMatchObject({ action_type: 'amend', payload: { client_order_id: 'ann|77', price1: 98.5 } })
    await expect.poll(() => commandCalls(page, 'append_order_audit_event').then((calls) => calls.map((a: any) => a.event.entryPoint))).toContain('market_depth')
  }, TEST_MS)
})

describe('depth ladder cells by pointer', () => {
  it('a click on a bid cell buys at its row, a right click on an empty ask cell sells a stop there, a right click on a volume sends nothing', async () => {
    const page = await openLadder('en', 'light', false)
    await emit(page, 'trade:md:price', price(100.5))
    await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book([[100, 5], [99.5, 6]], [[100.5, 2], [101.5, 8]]) })
    await expect.poll(() => ladderRows(page).then((rows) => rows.length)).toBe(6)
    const cell = (row: string, column: string) => page.locator(`[data-test="dom-ladder"] .ag-row[row-id="dom-${row}"] .ag-cell[col-id="${column}"]`)
    await cell('99.5', 'buy').click()
    await cell('100', 'sell').click({ button: 'right' })
    await cell('101.5', 'sell').click({ button: 'right' })
    await expect.poll(() => sentOrders(page).then((sent) => sent.length)).toBe(2)
    await page.waitForTimeout(300)
    const sent = await sentOrders(page)
    expect(sent).toHaveLength(2)
    expect(sent[0]).toMatchObject({ action_type: 'add', payload: { order_side: 'buy', order_type: 'limit', price1: 99.5, lots: 5 } })
    expect(sent[1]).toMatchObject({ action_type: 'add', payload: { order_side: 'sell', order_type: 'stop', price1: 100 } })
  }, TEST_MS)
})

describe('the ladder under the pointer', () => {
  const offers = Array.from({ length: 50 }, (_, i) => [100.5 + i * 0.5, 1] as [number, number])
  const bids = Array.from({ length: 50 }, (_, i) => [100 - i * 0.5, 1] as [number, number])
  /** Where a price's row is drawn from the ladder's top, or null when it is not drawn inside the ladder. */
  const rowOffset = (page: Page, price: string) =>
    page.evaluate((id) => {
      const ladder = document.querySelector('[data-test="dom-ladder"] .dom-ladder__grid')!.getBoundingClientRect()
      const box = document.querySelector(`[data-test="dom-ladder"] .ag-row[row-id="${id}"]`)?.getBoundingClientRect()
      return box && box.top >= ladder.top && box.bottom <= ladder.bottom ? Math.round(box.top - ladder.top) : null
    }, `dom-${price}`)
  const twoFrames = (page: Page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))

  it('the three columns share the width; centring waits while the pointer is over the ladder and follows once it leaves', async () => {
    const page = await openLadder('en', 'light', false)
    const widths = await page.$$eval('[data-test="dom-ladder"] .ag-header-cell[col-id]', (cells) => cells.map((cell) => cell.getBoundingClientRect().width))
    const grid = await page.$eval('[data-test="dom-ladder"] .dom-ladder__grid', (shell) => shell.getBoundingClientRect().width)
    expect(widths).toHaveLength(3)
    // all of the width but a scroll bar's
    expect(grid - widths.reduce((a, b) => a + b, 0)).toBeLessThan(20)
    expect(Math.max(...widths) - Math.min(...widths)).toBeLessThan(3)

    await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book(bids, offers) })
    await emit(page, 'trade:md:price', price(100.5))
    // the ladder has centred on the market and settled there
    const settled = async () => {
      const first = await rowOffset(page, '100.5')
      await twoFrames(page)
      await page.waitForTimeout(300)
      return first !== null && first === (await rowOffset(page, '100.5'))
    }
    await expect.poll(settled).toBe(true)
    const held = (await rowOffset(page, '100.5'))!
    const box = (await page.locator('[data-test="dom-ladder"] .ag-row[row-id="dom-100.5"]').boundingBox())!
    await page.mouse.move(box.x + 20, box.y + box.height / 2)
    await emit(page, 'trade:md:price', price(120))
    await expect.poll(() => page.textContent('[data-test="dom-last"]')).toBe('120.0')
    // two frames for a centring that would have come
    await twoFrames(page)
    await page.waitForTimeout(200)
    expect(await rowOffset(page, '100.5')).toBe(held)
    expect(await rowOffset(page, '120')).toBeNull()
    await page.mouse.move(2, 2)
    await expect.poll(() => rowOffset(page, '120')).not.toBeNull()
  }, TEST_MS)

  it('a click sends the price of the row under the pointer at the press, though rows moved before the release', async () => {
    const page = await openLadder('en', 'light', false)
    await emit(page, 'trade:md:price', price(100.5))
    await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book([[100, 5], [99.5, 6]], [[100.5, 2], [101.5, 8]]) })
    await expect.poll(() => ladderRows(page).then((rows) => rows.length)).toBe(6)
    const cell = page.locator('[data-test="dom-ladder"] .ag-row[row-id="dom-100"] .ag-cell[col-id="buy"]')
    const box = (await cell.boundingBox())!
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    // a new level above pushes every row below it one row down, under the held pointer
    await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book([[100, 5], [99.5, 6]], [[100.5, 2], [101, 1], [101.5, 8]]) })
    await expect.poll(() => ladderRows(page).then((rows) => rows.length)).toBe(7)
    await page.mouse.up()
    await expect.poll(() => sentOrders(page).then((sent) => sent.length)).toBe(1)
    expect((await sentOrders(page))[0]).toMatchObject({ action_type: 'add', payload: { order_side: 'buy', order_type: 'limit', price1: 100 } })
  }, TEST_MS)
})

describe("the ladder's side column", () => {
  it.each(LOOKS)('its drop-downs list their choices, readable, %s %s', async (language, theme) => {
    const page = await openLadder(language, theme)
    // The choices of the menu on screen (a closed menu stays in the page, hidden).
    const choices = () =>
      page.$$eval('.n-base-select-menu .n-base-select-option', (all) =>
        all.filter((option) => (option as HTMLElement).offsetParent !== null).map((option) => option.textContent?.trim()),
      )
    await page.click('[data-test="dom-account"] .n-base-selection')
    await expect.poll(choices).toEqual(['ACC1'])
    // Read once the menu has faded in.
    await expect.poll(() => contrastIn(page, '.n-base-select-menu .n-base-select-option', 'color', true)).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `dom-account-menu-${language}-${theme}`)
    await page.keyboard.press('Escape')
    await page.waitForSelector('.n-base-select-menu', { state: 'hidden' })
    await page.click('[data-test="dom-orderType"] .n-base-selection')
    await expect.poll(async () => (await choices()).length).toBe(ORDER_TYPE_OPTIONS.length)
    await shoot(page, `dom-type-menu-${language}-${theme}`)
  }, TEST_MS)
})

describe('the ladder while the broker link is down', () => {
  it.each(LOOKS)('its prices are marked stale and its buttons refuse with the reason, %s %s', async (language, theme) => {
    const page = await openLadder(language, theme)
    await emit(page, 'trade:md:price', price(100.5))
    const buttons = '[data-test="dom-order-panel"] [data-test^="dom-action-"]'
    const disabled = () => page.$$eval(buttons, (all) => all.map((button) => (button as HTMLButtonElement).disabled))
    await expect.poll(disabled).toEqual(Array(6).fill(false))
    await page.waitForFunction(() => (window as any).__mock.listenerCount('trade:ws:telemetry') > 0)
    const link = (status: string) => emit(page, 'trade:ws:telemetry', { kind: 'trade-ws-status', event: { status, reason_code: 'peer_closed' } })
    await link('disconnected')
    await expect.poll(() => page.textContent('[data-test="dom-panel"] [data-test="prices-stale"]')).toBe(language === 'zh' ? '已过时' : 'Stale')
    const style = await page.$eval('[data-test="dom-ladder"] .ag-row[row-id="dom-100"] .ag-cell[col-id="price"]', (cell) => getComputedStyle(cell).fontStyle)
    expect(style).toBe('italic')
    await expect.poll(disabled).toEqual(Array(6).fill(true))
    const reason = language === 'zh' ? '经纪商连接已断开：无法发送订单。' : 'The broker connection is down: orders cannot be sent.'
    expect((await page.textContent('[data-test="dom-link-down"]'))?.trim()).toBe(reason)
    expect(await contrastIn(page, '[data-test="dom-link-down"]')).toBeGreaterThanOrEqual(4.5)
    await page.click('[data-test="dom-action-buy_mkt"]', { force: true })
    await shoot(page, `dom-link-down-${language}-${theme}`)
    expect(await commandCalls(page, 'outright_order_ops')).toEqual([])
    await link('connected')
    await expect.poll(disabled).toEqual(Array(6).fill(false))
    await page.waitForSelector('[data-test="dom-link-down"]', { state: 'detached' })
  }, TEST_MS)
})

describe('depth ladder flashes', () => {
  it.each(LOOKS)('a volume that rises or falls reads at 4.5:1 through its whole flash, %s %s', async (language, theme) => {
    const page = await openLadder(language, theme)
    const volume = '[data-test="dom-ladder"] .ag-row[row-id="dom-100"] [col-id="buy"] .dom-side__volume'
    await emit(page, 'trade:md:price', price(100.5))
    for (const [size, mark] of [[9, 'flash-up'], [2, 'flash-down']] as const) {
      await emit(page, 'trade:md:dom', { kind: 'trade-md-dom-price-update', dom: book([[100, size], [99.5, 6]], [[100.5, 3], [101.5, 8]]) })
      await expect.poll(() => page.getAttribute(volume, 'class')).toContain(mark)
      await shoot(page, `ladder-${mark}-${language}-${theme}`)
      expect(await contrastThroughFade(page, volume), mark).toBeGreaterThanOrEqual(4.5)
    }
  }, TEST_MS)
})
