// The ticket's buttons and tags and the blotter's toolbar and keyboard position, measured in
// the main window in both themes and languages: every text reads at 4.5:1, disabled buttons
// too, and the blotter's focused cell wears a ring. Screenshots go under
// test-artifacts/trading-look/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { emit, LOOKS, signedInMain, useScriptedWindows } from './mockScenario'
import { tabTo } from './keyboard'
import { contrastIn } from './contrast'

const artifacts = resolve(__dirname, '../../test-artifacts/trading-look')
const WINDOW = { width: 1440, height: 900 }
const TEST_MS = 90_000
const CONTRACT = 'CME\\ES\\202612'

const { open } = useScriptedWindows()

const leaf = (id: string, view: string, size: number) => ({ type: 'leaf', size, data: { id, views: [view], activeView: view } })
const layout = {
  grid: { root: { type: 'branch', size: 820, data: [leaf('1', 'order-entry', 520), leaf('2', 'orders-1', 920)] }, width: 1440, height: 820, orientation: 'HORIZONTAL' },
  panels: {
    'order-entry': { id: 'order-entry', contentComponent: 'orderpanel', title: 'Order Entry' },
    'orders-1': { id: 'orders-1', contentComponent: 'orders', title: 'Orders' },
  },
  activeGroup: '1',
}
const working = {
  seq: 1,
  order: {
    contract_id: CONTRACT, client_order_id: 'c1', order_id: '91', trader_account: 'ACC1', side: 'buy', order_type: 'limit',
    qty: 2, price1: '101.5', status: 'working', submit_time: '2026-12-16 09:01:00', last_updated_time: '2026-12-16 09:01:30',
  },
}

async function openDesk(language: string, theme: string): Promise<Page> {
  const [exchange, product, date] = CONTRACT.split('\\')
  const page = await open('/main', WINDOW, {
    ...signedInMain(layout, { language, theme }),
    trading: { orders: [working] },
    answers: {
      list_trading_accounts: { revision: 2, merged_accounts: ['ACC1'], accounts_by_connection: { zelk: { ann: ['ACC1'] } } },
      get_metadata_snapshot: {
        revision: 1, loading_complete: true, enum_mappings: {},
        products: [{ exchange_name: exchange, product_name: product, tick_size: 0.25, contract_multiplier: 50, gtc_enabled: true, option_type: null, product_type: 1, underlying_product_name: '' }],
      },
      get_contract_list: { contracts_by_product: { [`${exchange}\\${product}`]: [{ contract_date: date, tick_size: 0.25 }] } },
      search_contracts: [],
      strategy_contract_list: [],
      list_broker_connections: [],
      md_price_decimals_snapshot: {},
      md_subscribe_symbols: 'success',
      md_unsubscribe_symbols: 'success',
      md_set_visibility: 'success',
      get_current_window_panel_state: {
        'main:dashboard:order-entry': {
          dockviewKey: 'dashboard', panelId: 'order-entry', componentName: 'orderpanel',
          panelState: { ui: { type: 'order-entry', view: { selectedInstrumentId: CONTRACT } } },
        },
      },
    },
  })
  await page.waitForSelector('[data-section="live"] .ag-row[row-id]')
  // a price for the ticket's contract, through the page's stream worker: Buy and Sell enabled
  await expect
    .poll(async () => {
      await emit(page, 'trade:md:price', {
        kind: 'trade-md-price-update',
        mdp: { contract_id: CONTRACT, last_price: 101.3, change: 0.5, volume: 10, last_vol: 1, bid_price: 101, offer_price: 101.5, bid_volume: 12, offer_volume: 7, instrument_status: true },
      })
      return page.isEnabled('[data-testid="order-buy"]')
    })
    .toBe(true)
  return page
}

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(250)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

describe('trading screens', () => {
  it.each(LOOKS)('Buy, the ticket tags and the disabled blotter buttons read at 4.5:1, %s %s', async (language, theme) => {
    const page = await openDesk(language, theme)
    // read once its change from disabled has run (the kit eases a button's colours)
    await expect.poll(() => contrastIn(page, '[data-testid="order-buy"]'), { message: 'Buy' }).toBeGreaterThanOrEqual(4.5)
    expect(await contrastIn(page, '[data-panel-component="orderpanel"] .n-tag', 'color', true), 'tags').toBeGreaterThanOrEqual(4.5)
    for (const button of ['audit', 'cancel-selected']) {
      expect(await page.isDisabled(`[data-section="live"] [data-role="${button}"]`), button).toBe(true)
      expect(await contrastIn(page, `[data-section="live"] [data-role="${button}"]`), button).toBeGreaterThanOrEqual(4.5)
    }
    await shoot(page, `desk-${language}-${theme}`)
  }, TEST_MS)

  it.each(['light', 'dark'])('%s: the blotter, and the header cell the keyboard is on in it, wear a ring of at least 3:1', async (theme) => {
    const page = await openDesk('en', theme)
    const ring = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.activeElement!)
        return [style.outlineStyle, parseFloat(style.outlineWidth)]
      })
    await tabTo(page, '[data-section="live"] .base-data-grid', undefined, 100)
    expect(await ring(), 'the table').toEqual(['solid', 2])
    expect(await contrastIn(page, '[data-section="live"] .base-data-grid', 'outlineColor')).toBeGreaterThanOrEqual(3)
    await page.keyboard.press('ArrowDown')
    await shoot(page, `blotter-focus-${theme}`)
    await page.keyboard.press('Tab')
    await page.waitForSelector('[data-section="live"] .ag-header-cell:focus')
    expect(await ring(), 'the header cell').toEqual(['solid', 2])
    expect(await contrastIn(page, '[data-section="live"] .ag-header-cell:focus', 'outlineColor')).toBeGreaterThanOrEqual(3)
  }, TEST_MS)
})
