// The Spreader Builder in the main window on a scripted catalogue, in both themes and
// languages: the empty details hint and the leg editors read at 4.5:1, a choice cell
// searches for what was typed on it, and Tab runs from field to field. Screenshots go under
// test-artifacts/spreader-screens/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { LOOKS, signedInMain, useScriptedWindows } from './mockScenario'
import { tabTo } from './keyboard'
import { contrastIn } from './contrast'

const artifacts = resolve(__dirname, '../../test-artifacts/spreader-screens')
const WINDOW = { width: 1280, height: 860 }
const TEST_MS = 90_000
const PRODUCTS = ['ag', 'au', 'cu', 'zc']

const { open } = useScriptedWindows()

const leaf = { type: 'leaf', size: 1280, data: { id: '1', views: ['spreader'], activeView: 'spreader' } }
const spreaderLayout = {
  grid: { root: { type: 'branch', size: 820, data: [leaf] }, width: 1280, height: 820, orientation: 'HORIZONTAL' },
  panels: { spreader: { id: 'spreader', contentComponent: 'spreader-builder', title: 'Spreader Builder' } },
  activeGroup: '1',
}
const product = (name: string) => ({
  exchange_name: 'KMX', product_name: name, tick_size: 1, product_type: 1, option_type: null,
  underlying_product_name: '', contract_multiplier: 1, gtc_enabled: false,
})

async function openSpreader(language: string, theme: string): Promise<Page> {
  const page = await open('/main', WINDOW, {
    ...signedInMain(spreaderLayout, { language, theme }),
    answers: {
      get_metadata_snapshot: { products: PRODUCTS.map(product), revision: 1, loading_complete: true, enum_mappings: {} },
      get_contract_list: { contracts_by_product: Object.fromEntries(PRODUCTS.map((p) => [`KMX\\${p}`, [{ contract_date: '2609', tick_size: 1 }]])) },
      strategy_contract_list: [],
      search_contracts: [],
    },
  })
  await page.waitForSelector('.spreader-builder [data-action="new"]')
  return page
}

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(250)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

const focusedField = (page: Page) => page.evaluate(() => document.activeElement?.closest('[data-field]')?.getAttribute('data-field') ?? null)
const productCell = '.strategy-form__legs .ag-row[row-index="0"] .ag-cell[col-id="product"]'

/** Opens the New dialog and puts the keyboard on the first leg's Product cell. */
async function newStrategyOnProduct(page: Page): Promise<void> {
  await page.click('[data-action="new"]')
  await page.locator('[data-role="strategy-contract-form"]').waitFor()
  await page.locator(productCell).focus()
}

describe('Spreader Builder screens', () => {
  it.each(LOOKS)('the empty hint and the leg editors read at 4.5:1, %s %s', async (language, theme) => {
    const page = await openSpreader(language, theme)
    expect(await contrastIn(page, '[data-role="strategy-details"] .n-empty__description'), 'empty hint').toBeGreaterThanOrEqual(4.5)
    await shoot(page, `empty-${language}-${theme}`)

    await newStrategyOnProduct(page)
    await page.keyboard.press('Enter')
    await page.locator('[data-role="leg-select-editor"] [role="option"]').first().waitFor()
    // the list fades in: its colours are read once it has settled
    await expect.poll(() => contrastIn(page, '[data-role="leg-select-editor"] [role="option"]', 'color', true), { message: 'choices' }).toBeGreaterThanOrEqual(4.5)
    await expect.poll(() => contrastIn(page, '[data-role="leg-select-editor"] input'), { message: 'search' }).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `editor-select-${language}-${theme}`)
    await page.keyboard.press('Escape')

    await page.locator('.strategy-form__legs .ag-row[row-index="0"] .ag-cell[col-id="safe_depth"]').focus()
    await page.keyboard.press('Enter')
    await page.locator('[data-role="disabled-or-value-editor"]').waitFor()
    await expect.poll(() => contrastIn(page, '[data-role="disabled-or-value-editor"] button', 'color', true), { message: 'disabled or value' }).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `editor-disabled-or-value-${language}-${theme}`)
  }, TEST_MS)

  it('typing on a Product cell searches for every character typed, and Enter takes the first match', async () => {
    const page = await openSpreader('en', 'light')
    await newStrategyOnProduct(page)
    await page.keyboard.type('cu')
    await expect.poll(() => page.inputValue('[data-role="leg-select-editor"] input')).toBe('cu')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent(productCell)).toBe('KMX\\cu')
  }, TEST_MS)

  it('Tab runs from Date straight to Formula: the formula help is not a stop', async () => {
    const page = await openSpreader('en', 'light')
    await page.click('[data-action="new"]')
    await page.locator('[data-role="strategy-contract-form"]').waitFor()
    await tabTo(page, '[data-field="contract_date"]')
    await page.keyboard.press('Tab')
    expect(await focusedField(page)).toBe('price_formula')
  }, TEST_MS)
})
