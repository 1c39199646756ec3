// The horizontal depth grid in the main window, in both themes and languages, used by keyboard
// alone: the sidebar opens its layout, the picker adds contracts, scripted depth and price
// events tick through the real stream worker into the level and contract cells, the level
// selector rebuilds the columns, the arrows tick the rows' check boxes, the menu key removes
// rows and adds a blank one that the next pick fills, and switching the layout away releases
// the grid's depth and prices. Screenshots go under test-artifacts/horizontal-dom/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { commandCalls, emit, LOOKS, useScriptedWindows, type Scenario } from './mockScenario'
import { pickContracts, tabTo } from './keyboard'

const artifacts = resolve(__dirname, '../../test-artifacts/horizontal-dom')
const MAIN_WINDOW = { width: 1600, height: 860 }
const WINDOW_TEST_MS = 150_000
const PANEL = '[data-test="horizontal-dom-panel"]'
const SOURCE = { kind: 'window', source: 'main', primaryId: 'horizontal-dom', subId: 'horizontal-dom' }

const { open } = useScriptedWindows()

const product = (name: string, tick: number) => ({
  exchange_name: 'SHFE',
  product_name: name,
  tick_size: tick,
  product_type: 1,
  option_type: null,
  underlying_product_name: '',
  contract_multiplier: 1,
  gtc_enabled: false,
})
const DATES = ['202701', '202702', '202703']
const contractRecord = (date: string, tick: number) => ({ contract_date: date, tick_size: tick, expiry_date: null, c_p: null, strike_price: null, contract_term: null })
const contract = (name: string, date: string) => `SHFE\\${name}\\${date}`

async function openMain(language: string, theme: string): Promise<Page> {
  const scenario: Scenario = {
    label: 'main',
    session: { username: 'ann', token: 't' },
    bootstrap: { label: 'main', workspaceId: 'default' },
    workspaceStore: { workspaces: ['default'], active: 'default' },
    settings: { language, theme },
    answers: {
      get_metadata_snapshot: { products: [product('ag', 1), product('au', 0.02)], revision: 1, loading_complete: true, enum_mappings: {} },
      get_contract_list: {
        contracts_by_product: {
          'SHFE\\ag': DATES.map((d) => contractRecord(d, 1)),
          'SHFE\\au': DATES.map((d) => contractRecord(d, 0.02)),
        },
      },
      search_contracts: [],
      strategy_contract_list: [],
      get_trade_ws_status: null,
      md_dom_subscribe_symbols: 'success',
      md_dom_unsubscribe_symbols: 'success',
      md_dom_set_visibility: 'success',
      md_price_decimals_snapshot: {},
    },
  }
  const page = await open('/main', MAIN_WINDOW, scenario)
  await page.waitForSelector('[data-test="watchlist-panel"] .ag-root')
  return page
}

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(250)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

/** Walks the sidebar by keyboard to the entry `steps` below the first and opens it. */
async function openLayout(page: Page, steps: number, key: string): Promise<void> {
  await tabTo(page, '[data-test="sidebar"]')
  await page.keyboard.press('Home')
  for (let i = 0; i < steps; i++) await page.keyboard.press('ArrowDown')
  await page.keyboard.press('Enter')
  await expect.poll(() => page.getAttribute('.docking-area', 'data-layout-key')).toBe(key)
}


/** Moves the open select menu's keyboard focus up to the option `label`. */
async function arrowToOption(page: Page, label: string): Promise<void> {
  const pending = () => page.evaluate(() => document.querySelector('.n-base-select-option--pending')?.textContent?.trim() ?? null)
  for (let i = 0; i < 8; i++) {
    if ((await pending()) === label) return
    await page.keyboard.press('ArrowUp')
  }
  throw new Error(`ArrowUp never reached ${label}; at ${await pending()}`)
}

/**
 * The shown rows in display order: each level cell as "qty price"; the contract cell as its
 * label, with its high and low ("range") and last trade ("last") beside it.
 */
const gridRows = (page: Page) =>
  page.$$eval(`${PANEL} .ag-row[row-id]`, (elements) => {
    const rows = new Map<number, Record<string, string>>()
    const text = (e: Element | null) => e?.textContent?.trim() ?? ''
    const spaced = (list: Iterable<Element>) => [...list].map(text).filter((t) => t !== '').join(' ')
    for (const row of elements) {
      const at = Number(row.getAttribute('row-index'))
      const cells = rows.get(at) ?? {}
      for (const cell of row.querySelectorAll<HTMLElement>('.ag-cell[col-id]')) {
        const id = cell.getAttribute('col-id') ?? ''
        if (id !== 'contract') cells[id] = spaced(cell.querySelectorAll('.hdom-level > *'))
        else {
          cells.contract = text(cell.querySelector('.hdom-contract__label'))
          cells.range = spaced(cell.querySelectorAll('.hdom-contract__range > *'))
          cells.last = text(cell.querySelector('.hdom-contract__last'))
        }
      }
      rows.set(at, cells)
    }
    return [...rows.entries()].sort(([a], [b]) => a - b).map(([, cells]) => cells)
  })

const headerIds = (page: Page) =>
  page.$$eval(`${PANEL} .ag-header-row-column .ag-header-cell[col-id]`, (cells) =>
    cells
      .map((c) => ({ id: c.getAttribute('col-id') ?? '', left: c.getBoundingClientRect().left, text: c.textContent?.trim() ?? '' }))
      .filter((c) => c.id.startsWith('bid') || c.id.startsWith('offer') || c.id === 'contract')
      .sort((a, b) => a.left - b.left)
      .map((c) => `${c.id}:${c.text}`),
  )

const depth = (id: string, bids: number[], offers: number[]) => ({
  kind: 'trade-md-dom-price-update',
  dom: {
    contract_id: id,
    bid_dom: bids.map((p, i) => ({ p, v: 10 + i })),
    offer_dom: offers.map((p, i) => ({ p, v: 20 + i })),
    last_incremental_price_id: 0,
    incremental_price_id: 1,
  },
})

const price = (id: string, last: number) => ({
  kind: 'trade-md-price-update',
  mdp: {
    contract_id: id,
    last_price: last,
    change: 1,
    volume: 100,
    last_vol: 3,
    bid_price: last - 1,
    bid_volume: 7,
    offer_price: last + 1,
    offer_volume: 9,
    open: last - 5,
    high: last + 8,
    low: last - 9,
    limit_up: null,
    limit_down: null,
    close: null,
    prev_settlement: null,
    settlement: null,
    open_interest: null,
    trading_day: '20270105',
    timestamp: '2027-01-05T01:30:00Z',
    instrument_status: true,
  },
})

const symbolsOf = (page: Page, cmd: string) => commandCalls(page, cmd).then((calls) => calls.map((c: any) => c.dto.symbols))
const visibilityOf = (page: Page, cmd: string) =>
  commandCalls(page, cmd).then((calls) => calls.filter((c: any) => c.dto.primaryId === 'horizontal-dom').map((c: any) => c.visible))

describe('horizontal depth grid by keyboard', () => {
  it.each(LOOKS)('adds contracts, ticks live, changes levels, removes and fills rows, releases on a layout switch, %s %s', async (language, theme) => {
    const page = await openMain(language, theme)
    const focusedText = () => page.evaluate(() => (document.activeElement as HTMLElement)?.textContent?.trim())
    await openLayout(page, 6, 'horizontal-dom')
    await page.waitForSelector(`${PANEL} .ag-root`)

    await tabTo(page, '.horizontal-depth-panel__picker')
    await pickContracts(page, 'ag', ['202701', '202702'])
    await pickContracts(page, 'au', ['202703'])
    const ids = [contract('ag', '202701'), contract('ag', '202702'), contract('au', '202703')]
    await expect.poll(() => gridRows(page).then((rows) => rows.map((r) => r.contract))).toEqual(ids)
    // visible once for depth and for prices, then each contract: depth before prices
    await expect.poll(() => symbolsOf(page, 'md_subscribe_symbols').then((s) => s.flat())).toEqual(ids)
    await expect.poll(() => symbolsOf(page, 'md_dom_subscribe_symbols').then((s) => s.flat())).toEqual(ids)
    expect((await commandCalls(page, 'md_dom_subscribe_symbols'))[0].dto.source).toEqual(SOURCE)
    await expect.poll(() => visibilityOf(page, 'md_dom_set_visibility')).toEqual([true])
    await expect.poll(() => visibilityOf(page, 'md_set_visibility')).toEqual([true])

    await emit(page, 'trade:md:dom', depth(ids[0], [5320, 5319, 5318, 5317, 5316, 5315], [5321, 5322]))
    await emit(page, 'trade:md:dom', depth(ids[2], [612.46], [612.5, 612.52, 612.54]))
    await emit(page, 'trade:md:price', price(ids[0], 5321))
    await emit(page, 'trade:md:price', price(ids[2], 612.5))
    // both books drawn: each may come in a frame of its own
    await expect.poll(() => gridRows(page).then((rows) => [rows[0]['bid-l1'], rows[2]['bid-l1']])).toEqual(['10 5320', '10 612.46'])
    // five levels a side by default: the sixth bid is not shown; a missing offer level is empty
    await expect.poll(() => gridRows(page).then((r) => [r[0]['bid-l5'], r[0]['offer-l2'], r[0]['offer-l3']])).toEqual(['14 5316', '21 5322', ''])
    // prices with the product's tick decimals (au ticks 0.02)
    await expect.poll(() => gridRows(page).then((r) => [r[2]['bid-l1'], r[2]['offer-l3']])).toEqual(['10 612.46', '22 612.54'])
    const [high, low] = language === 'zh' ? ['高', '低'] : ['H', 'L']
    await expect.poll(() => gridRows(page).then((r) => [r[2].range, r[2].last])).toEqual([`${high}: 620.50 ${low}: 603.50`, '3 @ 612.50'])
    expect((await gridRows(page))[1]).toMatchObject({ contract: ids[1], 'bid-l1': '', 'offer-l1': '' })
    await shoot(page, `horizontal-dom-${language}-${theme}`)

    // the level selector, reached by Tab, rebuilds the columns around the contract
    await tabTo(page, '[data-test="horizontal-dom-levels"]')
    await page.keyboard.press('Enter')
    await page.locator('.n-base-select-menu').waitFor()
    const threeLevels = language === 'zh' ? '3 档' : '3 levels'
    await arrowToOption(page, threeLevels)
    await page.keyboard.press('Enter')
    await expect.poll(() => headerIds(page)).toEqual(['bid-l3:L3', 'bid-l2:L2', 'bid-l1:L1', `contract:${language === 'zh' ? '合约' : 'Contract'}`, 'offer-l1:L1', 'offer-l2:L2', 'offer-l3:L3'])
    await expect.poll(() => page.textContent(`${PANEL} [data-test="horizontal-dom-levels"]`)).toContain(threeLevels)
    const groups = () => page.$$eval(`${PANEL} .ag-header-group-cell`, (cells) => cells.map((c) => c.textContent?.trim()).filter(Boolean))
    await expect.poll(groups).toEqual(language === 'zh' ? ['买盘', '卖盘'] : ['Bid', 'Offer'])

    // the arrows select rows and tick their check boxes; the menu key removes the two chosen
    await page.locator(`${PANEL} .base-data-grid`).focus()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Shift+ArrowDown')
    await expect.poll(() => page.locator(`${PANEL} .ag-row-selected .ag-selection-checkbox input:checked`).count()).toBe(2)
    await shoot(page, `horizontal-dom-selected-${language}-${theme}`)
    await page.keyboard.press('Shift+F10')
    await page.locator('.vk-grid-menu').waitFor()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    await expect.poll(focusedText).toBe(language === 'zh' ? '删除 2 行' : 'Remove 2 Rows')
    await page.keyboard.press('Enter')
    await expect.poll(() => gridRows(page).then((r) => r.map((row) => row.contract))).toEqual([ids[2]])
    await expect.poll(() => symbolsOf(page, 'md_dom_unsubscribe_symbols')).toEqual([ids.slice(0, 2)])
    await expect.poll(() => symbolsOf(page, 'md_unsubscribe_symbols')).toEqual([ids.slice(0, 2)])

    // a blank row added from the menu takes the next contract picked
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Shift+F10')
    await page.locator('.vk-grid-menu').waitFor()
    await page.keyboard.press('ArrowDown')
    await expect.poll(focusedText).toBe(language === 'zh' ? '在下方添加空行' : 'Add Blank Row Below')
    await page.keyboard.press('Enter')
    await expect.poll(() => gridRows(page).then((r) => r.map((row) => row.contract))).toEqual([ids[2], ''])
    const secondRowId = () => page.$eval(`${PANEL} .ag-row[row-index="1"]`, (row) => row.getAttribute('row-id'))
    const blankId = await secondRowId()
    await tabTo(page, '.horizontal-depth-panel__picker')
    await pickContracts(page, 'ag', ['202701'])
    await expect.poll(() => gridRows(page).then((r) => r.map((row) => row.contract))).toEqual([ids[2], ids[0]])
    await expect.poll(secondRowId).toBe(blankId)
    // its depth is in the store already and is drawn at once
    await expect.poll(() => gridRows(page).then((r) => r[1]['bid-l1'])).toBe('10 5320')

    // switching the window to another layout releases the grid's depth and prices
    await openLayout(page, 0, 'dashboard')
    await expect.poll(() => visibilityOf(page, 'md_dom_set_visibility')).toEqual([true, false])
    await expect.poll(() => visibilityOf(page, 'md_set_visibility')).toEqual([true, false])
  }, WINDOW_TEST_MS)
})
