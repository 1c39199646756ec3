// The blotter in the built pages: orders, fills and positions from the snapshots and from
// events pushed through the real worker client, acted on with the keyboard alone. Screenshots
// of every look go under test-artifacts/blotter/ (or BLOTTER_SCREENS_DIR).
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contrastIn } from './contrast'
import { commandCalls, emit, LOOKS, useScriptedWindows, type Scenario } from './mockScenario'

const artifacts = process.env.BLOTTER_SCREENS_DIR ?? resolve(__dirname, '../../test-artifacts/blotter')
const MAIN_WINDOW = { width: 1440, height: 900 }
const WINDOW_TEST_MS = 90_000
const { open } = useScriptedWindows()

const order = (seq: number, id: string, status: string, fields: Record<string, unknown> = {}) => ({
  seq,
  order: {
    contract_id: 'ZX\\FUT\\202612',
    client_order_id: id,
    order_id: `9${seq}`,
    trader_account: 'ACC1',
    side: 'buy',
    order_type: 'limit',
    qty: 2,
    price1: '101.5',
    status,
    submit_time: `2026-12-16 09:0${seq}:00`,
    last_updated_time: `2026-12-16 09:0${seq}:30`,
    ...fields,
  },
})
const alert = (seq: number, status: string, clientOrderId = 'c1', alertId = 'al-1') => ({
  seq,
  alert: {
    alertId,
    action: 'submit',
    status,
    matchKey: 'client_order_id',
    matchValue: clientOrderId,
    clientOrderId,
    originalOrderId: null,
    account: 'ACC1',
    symbol: 'ZX\\FUT\\202612',
    side: 'buy',
    orderType: 'limit',
    createdAtMs: 1,
    deadlineMs: 2,
    triggeredAtMs: 2,
    acknowledgedAtMs: null,
    resolvedAtMs: null,
    resolveReason: null,
    latestStatus: null,
  },
})
const position = { trader_account: 'ACC1', exchange_name: 'ZX', contract_name: 'FUT', contract_date: '202612', buys: 5, sells: 2, buy_avg_price: 101.5, sell_avg_price: 102, last_price: '101.75', un_pl: 12.345, closed_pl: 1, commission: 0.5, used_margin: 1000, position_profit: 3, settle_unpl: 0, defer_fee: 0, buy_unpl_ratio: 0.1, sell_unpl_ratio: 0, trade_day: '20261216', total_closed_pl: 1, settle_used_margin: 0, buy_avg_price_settle: 0, sell_avg_price_settle: 0 }
const fill = { seq: 1, fill: { contract_id: 'ZX\\FUT\\202612', fill_id: 'F1', qty: 2, price: 10, side: 'buy', trader_account: 'ACC1', timestamp: '2026-12-16 09:03:10' } }

/** The catalogue's word for the wire value "buy". */
const WIRE_WORDS = { en: { buy: 'Buy' }, zh: { buy: '买入' } } as const

const leaf = (id: string, view: string, size: number) => ({ type: 'leaf', size, data: { id, views: [view], activeView: view } })
const blotterLayout = {
  grid: {
    root: { type: 'branch', size: 1440, data: [leaf('1', 'orders-1', 460), leaf('2', 'trades-1', 180), leaf('3', 'positions-1', 180)] },
    width: 1440,
    height: 820,
    orientation: 'VERTICAL',
  },
  panels: {
    'orders-1': { id: 'orders-1', contentComponent: 'orders', title: 'Orders' },
    'trades-1': { id: 'trades-1', contentComponent: 'trades', title: 'Trades' },
    'positions-1': { id: 'positions-1', contentComponent: 'positions', title: 'Positions' },
  },
  activeGroup: '1',
}

const scenario = (settings: Record<string, unknown> = {}, alerts = [alert(1, 'active')]): Scenario => ({
  label: 'main',
  session: { username: 'ann', token: 't' },
  bootstrap: { label: 'main', workspaceId: 'default' },
  workspaceStore: { workspaces: ['default'], active: 'default' },
  layouts: { dashboard: blotterLayout },
  settings: { confirmOrderCancelActions: false, ...settings },
  trading: {
    orders: [
      order(1, 'c1', 'working'),
      order(2, 'c2', 'working'),
      order(3, 'c3', 'filled', { amount_filled: 2, average_price: 10 }),
      order(4, 'c4', 'filled', { amount_filled: 3, average_price: 20 }),
    ],
    fills: [fill],
    positions: [position],
    alerts,
  },
})

/** The ids of the rows a grid shows. */
const rowIdsIn = (page: Page, scope: string) =>
  page.$$eval(`${scope} .ag-row[row-id]`, (rows) => [...new Set(rows.map((row) => row.getAttribute('row-id')))])
const rowsIn = async (page: Page, section: string) => (await rowIdsIn(page, `[data-section="${section}"]`)).length

async function openBlotter(
  settings: Record<string, unknown> = {},
  answers: Scenario['answers'] = {},
  alerts = [alert(1, 'active')],
): Promise<Page> {
  const page = await open('/main', MAIN_WINDOW, { ...scenario(settings, alerts), answers })
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
  await expect.poll(() => rowsIn(page, 'live'), { timeout: 20_000 }).toBe(2)
  await expect.poll(() => rowsIn(page, 'completed')).toBe(2)
  return page
}

/** Presses Tab (or Shift+Tab) until the focus is on `selector` itself. */
async function tabOnto(page: Page, selector: string, key: 'Tab' | 'Shift+Tab' = 'Tab'): Promise<void> {
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press(key)
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return
  }
  throw new Error(`Tab never reached ${selector}`)
}

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(400)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

describe('the blotter', () => {
  it('tabs behind build their grids when first brought forward, with the rows as they stand then', async () => {
    const behind = {
      grid: { root: { type: 'branch', size: 1440, data: [{ type: 'leaf', size: 820, data: { id: '1', views: ['positions-1', 'orders-1', 'trades-1'], activeView: 'positions-1' } }] }, width: 1440, height: 820, orientation: 'VERTICAL' },
      panels: blotterLayout.panels,
      activeGroup: '1',
    }
    const page = await open('/main', MAIN_WINDOW, { ...scenario(), layouts: { dashboard: behind } })
    await expect.poll(() => rowIdsIn(page, '[data-panel-component="positions"]'), { timeout: 20_000 }).toHaveLength(1)
    expect(await page.locator('.ag-root').count()).toBe(1)
    await emit(page, 'trade:orders', { kind: 'trade-order-update', order: order(7, 'c2', 'filled', { amount_filled: 2, average_price: 101 }) })
    await page.click('.dv-tab:has([data-panel-id="orders-1"])')
    await expect.poll(() => rowsIn(page, 'live'), { timeout: 20_000 }).toBe(1)
    await expect.poll(() => rowsIn(page, 'completed')).toBe(3)
    await page.click('.dv-tab:has([data-panel-id="trades-1"])')
    await expect.poll(() => rowIdsIn(page, '[data-panel-component="trades"]'), { timeout: 20_000 }).toEqual(['fill_id:F1'])
  }, WINDOW_TEST_MS)

  it('an update pushed at the page moves an order from Live to Completed; fills and positions show', async () => {
    const page = await openBlotter()
    expect(await rowsIn(page, 'completed')).toBe(2)
    await emit(page, 'trade:orders', { kind: 'trade-order-update', order: order(7, 'c2', 'filled', { amount_filled: 2, average_price: 101 }) })
    await expect.poll(() => rowsIn(page, 'live')).toBe(1)
    await expect.poll(() => rowsIn(page, 'completed')).toBe(3)
    await expect.poll(() => rowIdsIn(page, '[data-panel-component="trades"]')).toEqual(['fill_id:F1'])
    const positionsText = () => page.locator('[data-panel-component="positions"] .ag-row').first().textContent()
    await expect.poll(positionsText).toContain('12.35')
    await expect.poll(positionsText).toContain('3') // net: 5 bought, 2 sold
  }, WINDOW_TEST_MS)

  it('an update of a live order redraws its control cell in place, its cancel button following the new state', async () => {
    const page = await openBlotter()
    const cancel = '[data-section="live"] .ag-row[row-id="c1"] [col-id="control"] [data-role="cancel-order"]'
    // A busy blotter updates its rows many times a second: its cells take each update as it
    // comes rather than being made again, so the button marked here is the one that changes.
    await page.$eval(cancel, (button) => button.setAttribute('data-kept', ''))
    expect(await page.$eval(cancel, (button) => (button as HTMLButtonElement).disabled)).toBe(false)
    await emit(page, 'trade:orders', { kind: 'trade-order-update', order: order(5, 'c1', 'part_filled', { amount_filled: 1 }) })
    await expect.poll(() => page.$eval(cancel, (button) => (button as HTMLButtonElement).disabled)).toBe(true)
    expect(await page.$eval(cancel, (button) => button.hasAttribute('data-kept'))).toBe(true)
  }, WINDOW_TEST_MS)

  it('keyboard: acknowledge the alert, select all live orders, copy them, cancel them', async () => {
    const page = await openBlotter()
    await page.waitForSelector('[data-section="live"] .orders-row--alert')
    // The grid keeps Tab for moving between grids, so the button in the row's cell is focused
    // directly; it then answers the keyboard like any button.
    await page.focus('[data-role="acknowledge-alert"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => commandCalls(page, 'acknowledge_order_alert')).toEqual([{ alertId: 'al-1' }])
    await emit(page, 'trade:order-alerts', { kind: 'trade-order-alert-update', alert: alert(2, 'acknowledged') })
    await page.waitForSelector('[data-role="acknowledge-alert"]', { state: 'detached' })
    await page.waitForSelector('.orders-row--alert', { state: 'detached' })

    // A grid keeps Tab for its own cells once inside, so the grid itself is focused directly.
    await page.focus('[data-section="live"] .base-data-grid')
    await page.keyboard.press('Control+a')
    await page.keyboard.press('Control+c')
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toContain('Client Order ID')
    await tabOnto(page, '[data-role="cancel-selected"]', 'Shift+Tab')
    await page.keyboard.press('Enter')
    await expect
      .poll(async () => (await commandCalls(page, 'outright_order_ops')).map((a: any) => a.orderRequest.action.payload.client_order_id).sort())
      .toEqual(['c1', 'c2'])
  }, WINDOW_TEST_MS)

  it('a selected alerting order keeps a tint of its own over the selection', async () => {
    const page = await openBlotter()
    await page.waitForSelector('[data-section="live"] .orders-row--alert')
    await page.focus('[data-section="live"] .base-data-grid')
    await page.keyboard.press('Control+a')
    await page.waitForSelector('[data-section="live"] .ag-row-selected.orders-row--alert')
    // The grid paints a selected row with the colour in this property.
    const overlays = await page.$$eval('[data-section="live"] .ag-row-selected', (rows) =>
      rows.map((row) => ({
        alerting: row.matches('.orders-row--alert'),
        colour: getComputedStyle(row).getPropertyValue('--ag-internal-row-overlay-color'),
      })),
    )
    const alerting = overlays.filter((row) => row.alerting).map((row) => row.colour)
    const quiet = overlays.filter((row) => !row.alerting).map((row) => row.colour)
    expect(alerting).toHaveLength(1)
    expect(quiet.length).toBeGreaterThan(0)
    expect(quiet).not.toContain(alerting[0])
    await shoot(page, 'selected-alert-en-light')
  }, WINDOW_TEST_MS)

  it('keyboard: recap of the completed orders, 2 @ 10 and 3 @ 20 make 5 @ 16; Escape closes it', async () => {
    const page = await openBlotter()
    await expect.poll(() => rowsIn(page, 'completed')).toBe(2)
    await page.focus('[data-section="completed"] .base-data-grid')
    await page.keyboard.press('Control+a')
    await page.waitForSelector('[data-section="completed"] [data-role="recap"]:not([disabled])')
    await tabOnto(page, '[data-section="completed"] [data-role="recap"]', 'Shift+Tab')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-role="recap-count"]')).toBe('2 selected rows')
    const aggregate = () => page.locator('[data-role="recap-grid"] .recap-row--aggregate').textContent()
    await expect.poll(aggregate).toContain('16')
    await expect.poll(aggregate).toContain('5')
    await shoot(page, 'recap-en-dark')
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-role="recap-count"]', { state: 'detached' })
  }, WINDOW_TEST_MS)

  it('keyboard: Audit opens the trail of the one selected order, its texts as text', async () => {
    const trail = (seq: number, clientOrderId: string, symbol: string) => ({
      seq, auditId: `a${seq}`, timestampMs: 1_765_000_000_000 + seq, action: 'update', status: 'rejected', source: 'ostrel', clientOrderId, symbol,
    })
    const page = await openBlotter({}, {
      order_audit_snapshot: { lastSeq: 2, events: [trail(1, 'c1', '<b>one</b>'), trail(2, 'c2', '<b>two</b>')] },
    })
    const audit = '[data-section="live"] [data-role="audit"]'
    await page.focus('[data-section="live"] .base-data-grid')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Shift+ArrowDown')
    await expect.poll(() => page.$eval(audit, (button) => (button as HTMLButtonElement).disabled)).toBe(true)
    await page.keyboard.press('ArrowUp')
    await page.waitForSelector(`${audit}:not([disabled])`)
    await tabOnto(page, audit, 'Shift+Tab')
    await page.keyboard.press('Enter')
    const dialog = page.locator('.order-audit')
    await expect.poll(() => dialog.locator('.order-audit__event').count()).toBe(1)
    const text = (await dialog.textContent()) ?? ''
    expect(text.includes('<b>one</b>') !== text.includes('<b>two</b>')).toBe(true)
    expect(await dialog.locator('b').count()).toBe(0)
    await page.keyboard.press('Escape')
    await page.waitForSelector('.order-audit', { state: 'detached' })
  }, WINDOW_TEST_MS)

  it('a change of language relabels the three grids at once, their rows and sort kept', async () => {
    const page = await openBlotter()
    const header = (panel: string, column: string) =>
      page.$eval(`[data-panel-component="${panel}"] .ag-header-cell[col-id="${column}"] .ag-header-cell-text`, (cell) => cell.textContent?.trim())
    expect(await header('orders', 'submit_time')).toBe('Submit Time')
    const liveSort = () => page.getAttribute('[data-section="live"] .ag-header-cell[col-id="submit_time"]', 'aria-sort')
    await expect.poll(liveSort).toBe('descending')
    const liveBefore = await rowIdsIn(page, '[data-section="live"]')
    await page.click('[data-test="language-menu"]')
    await page.click('.n-dropdown-option:has-text("CN")')
    await expect.poll(() => header('orders', 'submit_time')).toBe('提交时间')
    await expect.poll(() => header('trades', 'timestamp')).toBe('时间')
    await expect.poll(() => header('positions', 'traderAccount')).toBe('交易员')
    await expect.poll(() => rowIdsIn(page, '[data-section="live"]')).toEqual(liveBefore)
    await expect.poll(liveSort).toBe('descending')
    await shoot(page, 'blotter-switched-to-zh')
    // The section titles stay in English in every language.
    expect(await page.textContent('[data-section="live"]')).toContain('Live Orders')
  }, WINDOW_TEST_MS)

  it.each(LOOKS)('looks, %s %s: words for wire values, whole contracts, grids in the theme', async (language, theme) => {
    const page = await openBlotter({ language, theme })
    await page.waitForSelector('.orders-row--alert')
    await shoot(page, `blotter-${language}-${theme}`)
    const texts = (column: string) => page.$$eval(`.ag-row .ag-cell[col-id="${column}"]`, (cells) => [...new Set(cells.map((c) => c.textContent?.trim()))])
    const words = WIRE_WORDS[language]
    expect(await texts('side')).toEqual([words.buy])
    // Every contract cell shows its whole text at the default widths.
    const cut = await page.$$eval('.ag-row .ag-cell[col-id="contract_id"]', (cells) =>
      cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
    )
    expect(cut).toEqual([])
    expect(await texts('contract_id')).toEqual(['ZX\\FUT\\202612'])
    // The grids take the window's theme: light rows on a light page, dark on a dark one.
    const rowLightness = await page.$eval('[data-section="completed"] .ag-row', (row) => {
      const [r, g, b] = getComputedStyle(row).backgroundColor.match(/\d+/g)!.map(Number)
      return (r + g + b) / 3 / 255
    })
    if (theme === 'light') expect(rowLightness).toBeGreaterThan(0.8)
    else expect(rowLightness).toBeLessThan(0.3)
  }, WINDOW_TEST_MS)
  it.each(LOOKS)('alerts without a live order, %s %s: listed above the orders, each dismissed for good', async (language, theme) => {
    const alerts = [alert(1, 'active'), alert(1, 'active', 'gone1', 'al-2'), alert(1, 'active', 'c3', 'al-3')]
    const page = await openBlotter({ language, theme }, { resolve_order_alert: null }, alerts)
    // The live order's alert stays on its row; the forgotten order's and the filled one's are listed.
    await page.waitForSelector('[data-section="live"] [data-role="acknowledge-alert"]')
    const listed = page.locator('[data-role="alerts-without-order"] li')
    await expect.poll(() => listed.count()).toBe(2)
    expect(await listed.allTextContents()).toEqual([expect.stringContaining('gone1'), expect.stringContaining('c3')])
    expect(await contrastIn(page, '[data-role="alerts-without-order"] li', 'color', true)).toBeGreaterThanOrEqual(4.5)
    expect(await contrastIn(page, '[data-role="dismiss-alert"]', 'color', true)).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `alerts-without-order-${language}-${theme}`)

    await listed.filter({ hasText: 'gone1' }).locator('[data-role="dismiss-alert"]').click()
    await expect.poll(() => commandCalls(page, 'resolve_order_alert')).toEqual([{ alertId: 'al-2' }])
    await emit(page, 'trade:order-alerts', { kind: 'trade-order-alert-update', alert: alert(2, 'resolved', 'gone1', 'al-2') })
    await expect.poll(() => listed.count()).toBe(1)
    // A live order's alert whose order then ends moves into the list.
    await emit(page, 'trade:orders', { kind: 'trade-order-update', order: order(9, 'c1', 'external_cancelled') })
    await expect.poll(() => listed.allTextContents()).toEqual([expect.stringContaining('c1'), expect.stringContaining('c3')])
  }, WINDOW_TEST_MS)

  it.each(LOOKS)("a rejection's reason, %s %s: in its toast and atop the order's audit dialog", async (language, theme) => {
    const page = await openBlotter({ language, theme })
    const reason = 'Price outside the limit band'
    await emit(page, 'trade:orders', {
      kind: 'trade-order-update',
      order: order(8, 'c1', 'rejected', { non_exec_reason: reason, last_updated_time: '2026-12-16 09:09:30' }),
    })
    await expect.poll(() => page.locator('.n-notification', { hasText: `Reason: ${reason}` }).count()).toBe(1)
    await shoot(page, `rejected-toast-${language}-${theme}`)
    await expect.poll(() => rowsIn(page, 'completed')).toBe(3)
    await page.focus('[data-section="completed"] .base-data-grid')
    await page.keyboard.press('ArrowDown')
    const audit = '[data-section="completed"] [data-role="audit"]'
    await page.waitForSelector(`${audit}:not([disabled])`)
    await tabOnto(page, audit, 'Shift+Tab')
    await page.keyboard.press('Enter')
    const line = page.locator('.order-audit [data-role="order-reason"]')
    await expect.poll(() => line.textContent()).toBe(`${language === 'zh' ? '原因：' : 'Reason: '}${reason}`)
    await shoot(page, `rejected-audit-${language}-${theme}`)
  }, WINDOW_TEST_MS)
})
