// The order entry ticket and the audit trail on the built main window, driven by the
// keyboard only, in both themes and languages; the ticket's refusals and a broker link that
// is down leave screenshots under test-artifacts/order-entry/.
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { beforeEach, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { serveBuiltPages, useSiteAndBrowser } from './harness'
import { commandCalls, emit, LOOKS, scriptMock } from './mockScenario'
import { tabTo } from './keyboard'

const run = useSiteAndBrowser(serveBuiltPages)
let context: BrowserContext

beforeEach(async () => {
  await context?.close()
  context = await run.browser.newContext({ viewport: { width: 1400, height: 860 } })
})

// The window's header, sidebar and tabs come before the ticket's own fields and buttons.
const TICKET_PRESSES = 100
const CONTRACT = 'CME\\ES\\202612'
const LONG_CONTRACT = 'EUREX_DERIVATIVES\\FDAX_MINI_WEEKLY_OPTIONS_SERIES\\20261218W3'

interface Desk {
  contract: string
  auditEvents: number
  language?: string
  theme?: string
  confirmAdds?: boolean
  /** What the order command fails with, if it fails. */
  orderFailure?: unknown
}

/** The desktop side of the page: accounts, products, prices, orders and an audit trail of `auditEvents`. */
function installDesk(desk: Desk) {
  return (d: Desk) => {
    const w = window as any
    w.__KELVO_MOCK_EXTRA__ = (mock: any) => {
      const [exchange, product, date] = d.contract.split('\\')
      let seq = d.auditEvents
      const events = Array.from({ length: d.auditEvents }, (_, i) => ({
        seq: i,
        auditId: `order-update:A${i}:working`,
        timestampMs: 1_765_000_000_000 + i * 1000,
        action: 'update',
        status: i % 3 ? 'working' : 'filled',
        source: 'ostrel',
        eventCategory: 'order',
        entryPoint: 'ostrel',
        requestChannel: 'websocket_order_update',
        router: 'zelk',
        orderId: `A${i}`,
        clientOrderId: `ann|${1_765_000_000_000 + i}`,
        symbol: d.contract,
        side: 'buy',
        orderType: 'limit',
        qty: 1,
        price: 101.25,
        message: '<b>not markup</b>',
      }))
      mock.handle('list_trading_accounts', () => ({ revision: 2, merged_accounts: ['ACC1'], accounts_by_connection: { zelk: { ann: ['ACC1'] } } }))
      mock.handle('get_metadata_snapshot', () => ({
        revision: 1,
        loading_complete: true,
        products: [{ exchange_name: exchange, product_name: product, tick_size: 0.25, contract_multiplier: 50, gtc_enabled: true, option_type: null, product_type: 1, underlying_product_name: '' }],
        enum_mappings: { instrument_status: { '2': 'Continuous Trading' } },
      }))
      mock.handle('get_contract_list', () => ({ contracts_by_product: { [`${exchange}\\${product}`]: [{ contract_date: date, tick_size: 0.25 }] } }))
      mock.handle('search_contracts', () => [])
      for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility']) mock.handle(cmd, () => 'success')
      mock.handle('md_price_decimals_snapshot', () => ({}))
      mock.handle('list_broker_connections', () => [])
      mock.handle('strategy_contract_list', () => ({ contracts: [] }))
      mock.handle('order_audit_snapshot', () => ({ lastSeq: Math.max(0, d.auditEvents - 1), events }))
      mock.handle('append_order_audit_event', (a: any) => ({ ...a.event, seq: seq++ }))
      mock.handle('outright_order_ops', () => {
        if (d.orderFailure) throw d.orderFailure
        return 'ok'
      })
      mock.handle('get_current_window_panel_state', () => ({
        'main:dashboard:order-entry': {
          dockviewKey: 'dashboard',
          panelId: 'order-entry',
          componentName: 'orderpanel',
          panelState: { ui: { type: 'order-entry', view: { selectedInstrumentId: d.contract, showJoinActions: true } } },
        },
      }))
    }
  }
}

const leaf = (id: string, views: string[], size: number) => ({ type: 'leaf', size, data: { id, views, activeView: views[0] } })
const desktopLayout = {
  grid: { root: { type: 'branch', size: 800, data: [leaf('1', ['order-entry'], 520), leaf('2', ['audit-events'], 880)] }, width: 1400, height: 800, orientation: 'HORIZONTAL' },
  panels: {
    'order-entry': { id: 'order-entry', contentComponent: 'orderpanel', title: 'Order Entry' },
    'audit-events': { id: 'audit-events', contentComponent: 'auditevents', title: 'Audit Events' },
  },
  activeGroup: '1',
}

async function openDesk(desk: Desk): Promise<Page> {
  const page = await context.newPage()
  await page.addInitScript(installDesk(desk), desk)
  await scriptMock(page, {
    label: 'main',
    session: { username: 'ann', token: 't' },
    bootstrap: { label: 'main', workspaceId: 'default' },
    workspaceStore: { workspaces: ['default'], active: 'default' },
    layouts: { dashboard: desktopLayout },
    settings: { language: desk.language ?? 'en', theme: desk.theme ?? 'light', confirmOrderAddActions: desk.confirmAdds ?? true },
  })
  await page.goto(run.site.url('/main'))
  await page.waitForSelector('[data-panel-component="orderpanel"]')
  await page.waitForSelector('[data-panel-component="auditevents"]')
  // The desktop program's price for the ticket's contract, through the page's stream worker.
  await expect
    .poll(async () => {
      await emit(page, 'trade:md:price', {
        kind: 'trade-md-price-update',
        mdp: { contract_id: desk.contract, last_price: 101.3, change: 0.5, volume: 10, last_vol: 1, bid_price: 101, offer_price: 101.5, bid_volume: 12, offer_volume: 7, instrument_status_value: 2, instrument_status: true },
      })
      return page.textContent('[data-testid="order-market"]')
    })
    .toContain('101.30')
  return page
}

const auditStatuses = (page: Page) =>
  page.$$eval('[data-panel-component="auditevents"] .ag-row [col-id="status"]', (cells) => cells.map((c) => c.textContent))

describe('order entry', () => {
  it('Tab reaches Buy; Escape declines the confirmation and nothing is sent or recorded; confirmed, the order goes with its trail', async () => {
    const page = await openDesk({ contract: CONTRACT, auditEvents: 0 })
    await expect.poll(() => page.inputValue('[data-testid="order-price"] input')).toBe('101.25')
    await tabTo(page, '[data-testid="order-buy"]', undefined, TICKET_PRESSES)
    await page.keyboard.press('Enter')
    await page.waitForSelector('.order-confirm')
    await expect.poll(() => page.textContent('.order-confirm')).toContain('CME\\ES\\202612')
    await page.keyboard.press('Escape')
    await page.waitForSelector('.order-confirm', { state: 'detached' })
    expect(await commandCalls(page, 'outright_order_ops')).toEqual([])
    expect(await commandCalls(page, 'append_order_audit_event')).toEqual([])

    await tabTo(page, '[data-testid="order-buy"]', undefined, TICKET_PRESSES)
    await page.keyboard.press('Enter')
    await page.waitForSelector('.order-confirm')
    await tabTo(page, '.order-confirm .n-button--success-type')
    await page.keyboard.press('Enter')
    await expect.poll(() => commandCalls(page, 'outright_order_ops')).toHaveLength(1)
    const [{ orderRequest }] = await commandCalls(page, 'outright_order_ops')
    expect(orderRequest.action.payload).toMatchObject({
      trader_account: 'ACC1',
      exchange_name: 'CME',
      contract_name: 'ES',
      contract_date: '202612',
      order_type: 'limit',
      order_side: 'buy',
      lots: 1,
      price1: 101.25,
      is_fixed_price: true,
    })
    expect(orderRequest.action.payload.client_order_id).toMatch(/^ann\|\d{13}$/)
    await expect.poll(() => auditStatuses(page)).toEqual(['sent', 'pending'])
    const [pending] = await commandCalls(page, 'append_order_audit_event')
    expect(pending.event).toMatchObject({
      action: 'submit',
      status: 'pending',
      actorUsername: 'ann',
      router: 'zelk',
      entryPoint: 'order_entry',
      requestChannel: 'frontend_command',
      windowLabel: 'main',
      panelId: 'order-entry',
      dockviewKey: 'dashboard',
      clientOrderId: orderRequest.action.payload.client_order_id,
    })
  })

  it('Join Ask sells at the best ask at once when confirmations are off; quantity 0 disables Buy and Sell', async () => {
    const page = await openDesk({ contract: CONTRACT, auditEvents: 0, confirmAdds: false })
    await tabTo(page, '[data-testid="order-join-ask"]', undefined, TICKET_PRESSES)
    await page.keyboard.press('Enter')
    await expect.poll(() => commandCalls(page, 'outright_order_ops')).toHaveLength(1)
    const [{ orderRequest }] = await commandCalls(page, 'outright_order_ops')
    expect(orderRequest.action.payload).toMatchObject({ order_side: 'sell', price1: 101.5, order_type: 'limit' })
    // Back from Join Ask to the quantity, the way a trader goes back up the ticket.
    for (let press = 0; press < 30 && !(await page.evaluate(() => !!document.activeElement?.closest('[data-testid="order-qty"]'))); press++)
      await page.keyboard.press('Shift+Tab')
    await page.keyboard.press('Control+A')
    await page.keyboard.type('0')
    await page.keyboard.press('Tab')
    await expect.poll(() => page.isDisabled('[data-testid="order-buy"]')).toBe(true)
    await expect.poll(() => page.isDisabled('[data-testid="order-sell"]')).toBe(true)
  })

  it('the audit grid takes the keyboard: Ctrl+A selects every row', async () => {
    const page = await openDesk({ contract: CONTRACT, auditEvents: 30 })
    await page.waitForSelector('[data-panel-component="auditevents"] .ag-row')
    await expect.poll(() => page.textContent('.audit-events__summary')).toBe('30 audit events by timestamp')
    await tabTo(page, '[data-panel-component="auditevents"] .base-data-grid', undefined, TICKET_PRESSES)
    await page.keyboard.press('Control+A')
    await expect.poll(() => page.$$eval('[data-panel-component="auditevents"] .ag-row-selected', (rows) => rows.length)).toBeGreaterThan(5)
  })
})

describe('looks', () => {
  const shots = join(__dirname, '../../../build/screenshots/order-entry')
  it.each(LOOKS)('ticket and audit panel in %s, %s theme: long contract, 2,000 events', async (language, theme) => {
    mkdirSync(shots, { recursive: true })
    const page = await openDesk({ contract: LONG_CONTRACT, auditEvents: 2000, language, theme })
    await page.waitForSelector('[data-panel-component="auditevents"] .ag-row')
    await expect.poll(() => page.textContent('.audit-events__summary')).toContain('2000')
    const ticket = await page.$('[data-panel-component="orderpanel"]')
    const overflow = await ticket!.evaluate((el) => el.scrollWidth - el.clientWidth)
    expect(overflow).toBeLessThanOrEqual(0)
    await page.screenshot({ path: join(shots, `desk-${language}-${theme}.png`) })
  })
})

describe('what the ticket says', () => {
  const artifacts = resolve(__dirname, '../../test-artifacts/order-entry')
  const WORDS = {
    en: {
      qty: 'The quantity must be a whole number above 0.',
      snapped: '101.3 is not on the tick of 0.25: the price was set to 101.25.',
      notSent: 'The broker connection is down; the order was not sent.',
      linkDown: 'The broker connection is down: orders cannot be sent.',
      stale: 'Stale',
    },
    zh: {
      qty: '数量必须是大于 0 的整数。',
      snapped: '101.3 不在最小变动价位 0.25 上：价格已改为 101.25。',
      notSent: '经纪商连接已断开；订单未发送。',
      linkDown: '经纪商连接已断开：无法发送订单。',
      stale: '已过时',
    },
  } as const
  const shoot = async (page: Page, name: string) => {
    mkdirSync(artifacts, { recursive: true })
    await page.waitForTimeout(250)
    await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
  }
  const enter = async (page: Page, field: string, text: string) => {
    await page.locator(`[data-testid="${field}"] input`).fill(text)
    await page.keyboard.press('Tab')
  }
  const blocked = (page: Page) => page.locator('[data-testid="order-blocked"]').textContent().catch(() => null)

  it.each(LOOKS)('why Buy and Sell are disabled, what snapping changed, and a broker link down, %s %s', async (language, theme) => {
    const words = WORDS[language]
    const noResponders = { errorCode: 'OR0001', errorKey: 'OR0001', errorMsg: 'Failed to process order event: no responders', errorAction: 'RETRY', errorFields: [{ key: 'detail', value: 'no responders' }] }
    const page = await openDesk({ contract: CONTRACT, auditEvents: 0, language, theme, confirmAdds: false, orderFailure: noResponders })
    expect(await page.locator('[data-testid="order-blocked"]').count()).toBe(0)
    for (const qty of ['0', '2.5']) {
      await enter(page, 'order-qty', qty)
      await expect.poll(() => blocked(page)).toContain(words.qty)
      expect(await page.isDisabled('[data-testid="order-buy"]')).toBe(true)
    }
    await shoot(page, `ticket-quantity-${language}-${theme}`)
    await enter(page, 'order-qty', '2')
    await enter(page, 'order-price', '101.3')
    await expect.poll(() => page.textContent('[data-testid="order-price-snapped"]')).toBe(words.snapped)
    expect(await page.inputValue('[data-testid="order-price"] input')).toBe('101.25')
    await expect.poll(() => page.locator('[data-testid="order-blocked"]').count()).toBe(0)
    await shoot(page, `ticket-snapped-${language}-${theme}`)

    // an order the bus has no taker for is said in the trader's words
    await page.click('[data-testid="order-buy"]')
    await expect.poll(() => page.locator('.n-notification', { hasText: words.notSent }).count()).toBe(1)
    expect(await page.locator('.n-notification', { hasText: 'no responders' }).count()).toBe(0)
    await shoot(page, `ticket-not-sent-${language}-${theme}`)

    // the link goes down: prices marked stale, Buy and Sell disabled with the reason
    await page.waitForFunction(() => (window as any).__mock.listenerCount('trade:ws:telemetry') > 0)
    await emit(page, 'trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: 'reconnecting', reason_code: 'peer_closed' } })
    await expect.poll(() => blocked(page)).toContain(words.linkDown)
    expect(await page.textContent('[data-testid="order-market"] [data-test="prices-stale"]')).toBe(words.stale)
    expect(await page.isDisabled('[data-testid="order-buy"]')).toBe(true)
    expect(await page.isDisabled('[data-testid="order-join-bid"]')).toBe(true)
    await shoot(page, `ticket-link-down-${language}-${theme}`)
    await emit(page, 'trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: 'connected' } })
    await expect.poll(() => page.isDisabled('[data-testid="order-buy"]')).toBe(false)
    expect(await page.locator('[data-test="prices-stale"]').count()).toBe(0)
  })
})
