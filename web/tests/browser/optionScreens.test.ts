// The option chain, volatility surface and payoff panels on the built main window under the
// program's own content policy (scripts only from the page's origin, no script made from
// text), on a scripted catalogue with scripted prices, greeks and surface batches. Each is
// used with the keyboard only and photographed in both themes and both languages under
// test-artifacts/option-screens/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { commandCalls, emit, LOOKS, scriptMock, signedInMain, useScriptedWindows, type Scenario } from './mockScenario'
import { pickInTree, tabTo } from './keyboard'

const artifacts = resolve(__dirname, '../../test-artifacts/option-screens')
const WINDOW = { width: 1400, height: 860 }
const TEST_MS = 150_000
/** The policy the desktop program sends with every page (desktop/shell/page_security.cpp). */
const CONTENT_POLICY =
  "default-src 'self'; script-src 'self'; worker-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
  "media-src 'self' blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'"

const OPTION = 'KMX\\ko'
const FUTURE = 'KMX\\kf'
const STRIKES = [95, 100, 105]
const TERMS = [
  { term: 'MAR27', expiry: '20270319', future: '2703' },
  { term: 'APR27', expiry: '20270416', future: '2704' },
]
const optionContracts = TERMS.flatMap(({ term, expiry }) =>
  STRIKES.flatMap((strike) =>
    (['call', 'put'] as const).map((c_p) => ({
      contract_date: `${term}${c_p === 'call' ? 'C' : 'P'}${strike}`,
      contract_term: term,
      expiry_date: expiry,
      strike_price: strike,
      c_p,
      tick_size: 0.05,
    })),
  ),
)
const contractId = (term: string, kind: 'C' | 'P', strike: number) => `${OPTION}\\${term}${kind}${strike}`
const product = (name: string, type: number, underlying: string) => ({
  exchange_name: 'KMX', product_name: name, tick_size: 0.05, contract_multiplier: 10, gtc_enabled: false,
  option_type: null, product_type: type, underlying_product_name: underlying,
})

const ANSWERS = {
  get_metadata_snapshot: { revision: 1, loading_complete: true, enum_mappings: {}, products: [product('ko', 2, 'kf'), product('kf', 1, '')] },
  get_contract_list: {
    contracts_by_product: {
      [OPTION]: optionContracts,
      [FUTURE]: TERMS.map(({ term, future }) => ({ contract_date: future, contract_term: term, expiry_date: null, strike_price: null, c_p: null, tick_size: 0.5 })),
    },
  },
  list_trading_accounts: { revision: 2, merged_accounts: ['ACC1', 'ACC2'], accounts_by_connection: {} },
  md_price_decimals_snapshot: {},
  search_contracts: [],
  strategy_contract_list: [],
  list_broker_connections: [],
  md_greeks_subscribe_symbols: 'success',
  md_greeks_unsubscribe_symbols: 'success',
  md_surface_subscribe_symbols: 'success',
  md_surface_unsubscribe_symbols: 'success',
  md_surface_set_visibility: 'success',
}

const layoutOf = (component: string, title: string) => ({
  grid: {
    root: { type: 'branch', size: 820, data: [{ type: 'leaf', size: 1400, data: { id: '1', views: [component], activeView: component } }] },
    width: 1400,
    height: 820,
    orientation: 'HORIZONTAL',
  },
  panels: { [component]: { id: component, contentComponent: component, title } },
  activeGroup: '1',
})

const { run } = useScriptedWindows()
let context: BrowserContext | undefined
afterEach(async () => {
  await context?.close()
  context = undefined
})

/** The main window on the panel's layout, served under the program's content policy. */
async function openPanel(component: string, title: string, language = 'en', theme = 'light'): Promise<Page> {
  context = await run.browser.newContext({ viewport: WINDOW })
  await context.route('**/*', async (route) => {
    if (route.request().resourceType() !== 'document') return route.continue()
    const response = await route.fetch()
    await route.fulfill({ response, headers: { ...response.headers(), 'content-security-policy': CONTENT_POLICY } })
  })
  const page = await context.newPage()
  await page.addInitScript(() => {
    const seen: string[] = ((window as any).__policyViolations = [])
    document.addEventListener('securitypolicyviolation', (e) => seen.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`))
  })
  const scenario: Scenario = { ...signedInMain(layoutOf(component, title), { language, theme }), answers: ANSWERS }
  await scriptMock(page, scenario)
  await page.goto(run.site.url('/main'))
  await page.waitForSelector(`[data-panel-component="${component}"]`)
  return page
}

const policyViolations = (page: Page) => page.evaluate(() => (window as any).__policyViolations as string[])

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(300)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

const price = (id: string, last: number, fields: Record<string, unknown> = {}) => ({
  kind: 'trade-md-price-update',
  mdp: {
    contract_id: id, last_price: last, change: 0, volume: 120, last_vol: 2, bid_price: last - 0.05, bid_volume: 4, offer_price: last + 0.05,
    offer_volume: 3, open: last - 1, high: last + 2, low: last - 2, prev_settlement: last - 0.5, open_interest: 800,
    timestamp: '2027-01-05T01:30:00Z', instrument_status: true, ...fields,
  },
})
const greeks = (id: string, iv: number, labels: string[] = []) => ({
  kind: 'trade-md-greeks-update',
  greeks: {
    contract_id: id, underlying_contract_id: `${FUTURE}\\2703`, latency: {}, asof_epoch_ms: 0, expiry_epoch_ms: 0, underlying_price: 100,
    option_price: 4.2, iv, warning_flags: 0, warning_labels: labels, converged: true, greek_units: { theta: 'PerDay252', vega: 'Per1Pct' },
    greeks: { delta: 0.52, gamma: 0.031, vega: 0.21, theta: -0.04, rho: 0.09 },
  },
})

const cellText = (page: Page, rowId: string, colId: string) =>
  page.evaluate(([r, c]) => document.querySelector(`.ag-row[row-id="${r}"] .ag-cell[col-id="${c}"]`)?.textContent?.trim() ?? null, [rowId, colId])

describe('the option chain', () => {
  it.each(LOOKS)('fills from the keyboard, calls left and puts right around the strikes, %s %s', async (language, theme) => {
    const page = await openPanel('options', 'Options', language, theme)
    await expect.poll(() => page.locator('[data-test="option-chain-empty"]').count()).toBe(1)
    await shoot(page, `chain-empty-${language}-${theme}`)

    await tabTo(page, '[data-test="option-chain-picker"]')
    await pickInTree(page, ['KMX', 'ko'])
    await page.waitForSelector('.ag-row[row-id="MAR27-100"]')
    const rowIds = await page.$$eval('[data-panel-component="options"] .ag-row[row-id]', (rows) => rows.map((r) => r.getAttribute('row-id')))
    expect([...new Set(rowIds)].sort()).toEqual(['MAR27-100', 'MAR27-105', 'MAR27-95'])
    // calls left of the strike, puts right of it
    const left = (colId: string) => page.$eval(`.ag-header-cell[col-id="${colId}"]`, (el) => el.getBoundingClientRect().left)
    expect(await left('callImpVol')).toBeLessThan(await left('strike'))
    expect(await left('strike')).toBeLessThan(await left('putImpVol'))

    // the term's contracts, then the underlying once its contracts are known
    const heldNow = async () => (await commandCalls(page, 'md_greeks_subscribe_symbols')).at(-1)?.dto.symbols
    await expect
      .poll(heldNow)
      .toEqual([...STRIKES.flatMap((k) => [contractId('MAR27', 'C', k), contractId('MAR27', 'P', k)]), `${FUTURE}\\2703`])
    const released = (await commandCalls(page, 'md_greeks_unsubscribe_symbols')).length

    await emit(page, 'trade:md:price', price(contractId('MAR27', 'C', 100), 4.25))
    await emit(page, 'trade:md:greeks', greeks(contractId('MAR27', 'C', 100), 0.253, ['NEAR_EXP', 'SURFACE']))
    await emit(page, 'trade:md:greeks', greeks('KMX\\other\\X1', 0.5))
    await emit(page, 'trade:md:price', price(`${FUTURE}\\2703`, 100.5))
    await expect.poll(() => cellText(page, 'MAR27-100', 'callImpVol')).toBe('25.3')
    await expect.poll(() => cellText(page, 'MAR27-100', 'callWarn')).toBe('NEAR_EXP|SURFACE')
    expect(await cellText(page, 'MAR27-100', 'putImpVol')).toBe('')
    await shoot(page, `chain-${language}-${theme}`)
    // the view opens on the strikes; the calls' first columns are a scroll to the left
    await page.$eval('[data-panel-component="options"] .ag-body-horizontal-scroll-viewport', (el) => (el.scrollLeft = 0))
    await expect.poll(() => cellText(page, 'MAR27-100', 'callTradeSize')).toBe('4.25')

    // the next term's chip, reached by Tab and taken with Enter
    await tabTo(page, '.expiry-chip[data-term="APR27"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('.ag-row[row-id="APR27-100"]')
    await expect.poll(() => commandCalls(page, 'md_greeks_unsubscribe_symbols')).toHaveLength(released + 1)
    await expect.poll(heldNow).toContain(contractId('APR27', 'P', 105))
    expect(await policyViolations(page)).toEqual([])
  }, TEST_MS)
})

describe('the volatility surface', () => {
  const DAY = 86_400_000
  const expiries = [Date.UTC(2027, 2, 19), Date.UTC(2027, 3, 16), Date.UTC(2027, 4, 21)]
  const points = expiries.flatMap((expiry, e) =>
    [90, 95, 100, 105, 110].map((strike) => ({
      expiry_epoch_ms: expiry, strike, iv: strike === 110 && e === 2 ? 12 : 0.2 + Math.abs(strike - 100) / 200 + e * 0.02,
      source: 'Direct', bid_ask_width: null, last_update_ms: Date.now(), warning_flags: 0,
    })),
  )
  const batch = (key: string, list: unknown[]) => ({ kind: 'trade-md-surface-batch-update', batch: { updates: [{ product_kind_key: key, points: list }] } })

  it.each(LOOKS)('draws the surface of the calls under the content policy, with rows and filters, %s %s', async (language, theme) => {
    const page = await openPanel('ivsurface', 'IV Surface', language, theme)
    // the family tree's first leaf is taken while nothing is chosen
    await expect.poll(() => page.textContent('[data-test="surface-key"]')).toBe('KMX\\ko\\call')
    await expect.poll(() => commandCalls(page, 'md_surface_subscribe_symbols')).toHaveLength(1)
    expect((await commandCalls(page, 'md_surface_subscribe_symbols'))[0].dto.items).toEqual([{ exchange: 'KMX', product: 'ko', optionKind: 'call' }])
    expect(await commandCalls(page, 'md_surface_set_visibility')).toEqual([expect.objectContaining({ visible: true })])

    await emit(page, 'trade:md:surface', batch('KMX\\ko\\call', points))
    await expect.poll(() => page.locator('[data-test="iv-surface-table"] .ag-row').count()).toBeGreaterThan(0)
    await expect.poll(() => page.getAttribute('[data-test="iv-surface-chart"]', 'data-plot')).toBe('surface')
    await expect.poll(() => page.locator('[data-test="iv-surface-chart"] canvas').count()).toBeGreaterThan(0)
    expect(await page.locator('[data-chart-state]').count()).toBe(0)
    expect(await page.textContent('[data-test="surface-rows"]')).toContain('15')
    // the implausible 1200 % is listed, not drawn
    await expect.poll(() => page.locator('[data-test="iv-surface-table"] .ag-cell[col-id="iv"]', { hasText: '1200.00%' }).count()).toBe(1)
    await shoot(page, `surface-${language}-${theme}`)

    // the strike filter's lower handle moved with the keyboard narrows the rows and stops following
    await tabTo(page, '[data-test="strike-filter"] .n-slider-handle-wrapper')
    for (let i = 0; i < 30; i++) await page.keyboard.press('ArrowRight')
    await expect.poll(() => page.textContent('[data-test="surface-rows"]')).not.toContain('15')
    await emit(page, 'trade:md:surface', batch('KMX\\ko\\call', [{ ...points[0], strike: 130, expiry_epoch_ms: expiries[0] + DAY }]))
    await expect.poll(() => page.textContent('[data-test="strike-tag"]')).toMatch(/96 – 110/)
    await tabTo(page, '[data-test="reset-filters"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="strike-tag"]')).toMatch(/90 – 130/)
    expect(await policyViolations(page)).toEqual([])
  }, TEST_MS)
})

describe('the payoff calculator', () => {
  const ticker = contractId('MAR27', 'C', 100)

  it.each(LOOKS)('builds a strategy from the keyboard around the live price and sends no order, %s %s', async (language, theme) => {
    const page = await openPanel('optionspayoff', 'Options Payoff', language, theme)
    await expect.poll(() => page.locator('[data-test="payoff-empty"]').count()).toBe(1)
    await shoot(page, `payoff-empty-${language}-${theme}`)

    await tabTo(page, '[data-test="payoff-picker"]')
    await pickInTree(page, ['KMX', 'ko', `MAR27C100`])
    await expect.poll(() => commandCalls(page, 'md_subscribe_symbols')).toContainEqual(expect.objectContaining({ dto: expect.objectContaining({ symbols: [ticker] }) }))
    await emit(page, 'trade:md:price', price(ticker, 100))
    await emit(page, 'trade:md:price', price(contractId('MAR27', 'C', 105), 2.1, { bid_price: 2, offer_price: 2.2 }))
    await expect.poll(() => page.textContent('[data-test="last-price"]')).toBe('100.00')

    // the long call preset from the Strategy menu
    await tabTo(page, '[data-test="strategy-menu"]')
    await page.keyboard.press('Enter')
    await page.locator('.n-dropdown-menu').waitFor()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="break-even"]')).toBe('104.99')
    expect(await page.textContent('[data-test="max-profit"]')).toBe('∞')
    expect(await page.textContent('[data-test="max-loss"]')).toBe('-$5.00')

    // a second leg from the builder: sell the 105 call at its market price
    await tabTo(page, '[data-test="add-leg"]')
    await page.keyboard.press('Enter')
    await tabTo(page, '[data-field="side"]')
    await page.keyboard.press('ArrowRight')
    await tabTo(page, '[data-field="strike"] input')
    await page.keyboard.press('Control+A')
    await page.keyboard.type('105')
    await tabTo(page, '[data-field="use-market"]')
    await page.keyboard.press('Space')
    await tabTo(page, '[data-test="submit-leg"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('[data-test="leg-table"] tr[data-leg]').count()).toBe(2)
    await expect.poll(() => page.textContent('[data-test="net-premium"]')).toBe('-$2.90')
    await shoot(page, `payoff-${language}-${theme}`)

    await tabTo(page, '[data-test="auto-price"]')
    await page.keyboard.press('Enter')
    await tabTo(page, '[data-test="execute-strategy"]')
    await page.keyboard.press('Enter')
    await page.locator('[data-test="not-sent"]').waitFor()
    expect(await commandCalls(page, 'strategy_order_ops')).toEqual([])
    expect(await commandCalls(page, 'outright_order_ops')).toEqual([])
    expect(await policyViolations(page)).toEqual([])
  }, TEST_MS)
})
