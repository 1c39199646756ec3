// The Spreader Builder in Chromium on the production build, every command relayed to a real
// vk-cmdhost signed in to the Zelk simulator through the real Ostrel worker. A strategy
// contract is created, renamed and deleted with the keyboard alone, and the simulator's
// recorded bodies are compared byte for byte. Screenshots of the table, the details card,
// the dialog with its errors and the cell editors, in both themes and both languages and
// in a narrow window, are left under test-artifacts/spreader/ (or SPREADER_SCREENS_DIR).
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { relayBuilt, useRelayedPage } from './cmdhostRelay'
import { tabTo } from './keyboard'

const screens = process.env.SPREADER_SCREENS_DIR ?? resolve(__dirname, '../../test-artifacts/spreader')
const LONG_NAME = '黄金白银跨期价差套利策略_LONG_CALENDAR_SPREAD_WITH_A_VERY_LONG_NAME'
const FORM_LEG_COLUMNS = [
  'leg_id', 'product', 'contract', 'side', 'lots_multiplier', 'support_multiplier', 'mode',
  'safe_depth', 'tolerance', 'time_al', 'stop_al', 'active_region', 'min_move', 'hedge_flag',
]

/** Side and mode of the first two legs of `longContract`: Buy passive, Sell active. */
const LEG_WORDS = {
  en: [['Buy', 'Passive'], ['Sell', 'Active']],
  zh: [['买入', '被动'], ['卖出', '主动']],
}

/** A stored contract of the simulator's instruments, for the screenshots. */
const longContract = {
  contract_name: LONG_NAME,
  contract_date: '2609',
  price_formula: '2*p1-p2+lp1-lp2',
  tick_size: 0.02,
  min_active_vol: 1,
  max_vol: '10',
  leg_contracts: [1, 2, 3, 4].map((leg) => ({
    leg_id: leg,
    exchange_name: 'KMX',
    contract_name: 'au',
    contract_date: leg % 2 ? '2609' : '2612',
    side: leg % 2 ? 1 : 2,
    lots_multiplier: 1.5,
    support_multiplier: 2,
    mode: leg % 2,
    safe_depth: leg % 2 ? 3 : -1,
    active_region: leg % 2 ? '-1' : '1,2',
    min_move: leg % 2 ? 1 : 2,
    tolerance: leg % 2 ? 0 : -1,
    time_al: -1,
    stop_al: -1,
    hedge_flag: 1,
  })),
}

interface Received {
  seq: number
  path: string
  body: string
}

describe.skipIf(!relayBuilt())('Spreader Builder against vk-cmdhost', () => {
  const relayed = useRelayedPage('tests/browser/pages/spreader.html', { strategyContract: longContract })
  beforeAll(() => mkdirSync(screens, { recursive: true }))

  async function received(path: string): Promise<Received[]> {
    const answer = await fetch(`http://127.0.0.1:${relayed.sim.controlPort}/received`).then((r) => r.json())
    return (answer.requests as Received[]).filter((r) => r.path === path)
  }

  async function openPage(width = 1366, height = 860): Promise<Page> {
    const { page } = await relayed.open({ width, height })
    await page.locator('.spreader-builder .ag-row').first().waitFor()
    return page
  }

  const notice = (page: Page, text: string) => page.locator('.n-notification', { hasText: text }).first().waitFor()
  const tableIds = (page: Page, rows = '.ag-row') =>
    page
      .locator(`.spreader-builder__table ${rows}[row-id]`)
      .evaluateAll((rows) => [...new Set(rows.map((r) => r.getAttribute('row-id')))])

  /** Where the keyboard is in a grid: the focused cell's column and row, or the header's column. */
  const focusedCell = (page: Page) =>
    page.evaluate(() => {
      const cell = document.activeElement?.closest('.ag-cell, .ag-header-cell')
      if (!cell) return null
      const row = cell.closest('.ag-row')
      return { col: cell.getAttribute('col-id'), row: row ? Number(row.getAttribute('row-index')) : -1 }
    })

  /** Moves the keyboard to a cell of the form's leg table with Tab and the arrow keys. */
  async function goToLegCell(page: Page, row: number, col: string): Promise<void> {
    if (!(await focusedCell(page))) await tabTo(page, '.strategy-form__legs .ag-cell, .strategy-form__legs .ag-header-cell')
    for (let step = 0; step < 40; step++) {
      const at = (await focusedCell(page))!
      const dx = FORM_LEG_COLUMNS.indexOf(col) - FORM_LEG_COLUMNS.indexOf(at.col!)
      const dy = row - at.row
      if (!dx && !dy) return
      await page.keyboard.press(dy ? (dy > 0 ? 'ArrowDown' : 'ArrowUp') : dx > 0 ? 'ArrowRight' : 'ArrowLeft')
    }
    throw new Error(`the arrows never reached ${col} of leg ${row + 1}`)
  }

  /**
   * Opens a choice cell's editor with Enter, types, moves `down` matches further and takes
   * the highlighted one with Enter; answers the cell's text.
   */
  const legCell = (page: Page, row: number, col: string) =>
    page.locator(`.strategy-form__legs .ag-row[row-index="${row}"] .ag-cell[col-id="${col}"]`)

  async function choose(page: Page, row: number, col: string, typed: string, down = 0): Promise<string> {
    await goToLegCell(page, row, col)
    await page.keyboard.press('Enter')
    await page.locator('[data-role="leg-select-editor"] input').waitFor()
    await page.keyboard.type(typed)
    // a product's contracts may still be on their way
    await page.locator('[data-role="leg-select-editor"] [role="option"]', { hasText: typed }).nth(down).waitFor()
    for (let step = 0; step < down; step++) await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await page.locator('[data-role="leg-select-editor"]').waitFor({ state: 'detached' })
    // As with a typed cell, the grid takes the choice in a turn of its own.
    const cell = legCell(page, row, col).filter({ hasText: typed })
    await cell.waitFor()
    return (await cell.textContent()) ?? ''
  }

  /** Types a value into a plain cell: typing starts the edit, Enter ends it. */
  async function typeCell(page: Page, row: number, col: string, typed: string): Promise<void> {
    await goToLegCell(page, row, col)
    await page.keyboard.type(typed)
    await page.keyboard.press('Enter')
    // The grid ends the edit in a turn of its own: a submit pressed before would miss the value.
    await legCell(page, row, col).filter({ hasText: new RegExp(`^${typed}$`) }).waitFor()
  }

  async function typeField(page: Page, field: string, text: string): Promise<void> {
    const there = await page.evaluate((f) => !!document.activeElement?.closest(`[data-field="${f}"]`), field)
    if (!there) await tabTo(page, `[data-field="${field}"]`)
    await page.keyboard.press('Control+A')
    await page.keyboard.type(text)
  }

  /** Leaves the leg table for a button of the form (Tab runs through the grid's cells first). */
  async function pressButton(page: Page, action: string): Promise<void> {
    await page.locator(`[data-action="${action}"]`).focus()
    await page.keyboard.press('Enter')
  }

  it('creates, renames and deletes a contract with the keyboard alone, and the pickers follow', async () => {
    const page = await openPage()
    await tabTo(page, '[data-action="new"]')
    await page.keyboard.press('Enter')
    await page.locator('[data-role="strategy-contract-form"]').waitFor()
    await typeField(page, 'contract_name', 'KB_SPREAD')
    await typeField(page, 'contract_date', '2609')
    await typeField(page, 'price_formula', 'p1-p2')
    await typeField(page, 'tick_size', '0.02')
    await typeField(page, 'max_vol', '10')

    await choose(page, 0, 'product', 'KMX\\au')
    const near = (await choose(page, 0, 'contract', 'KMX\\au\\')).split('\\')[2]
    await typeCell(page, 0, 'lots_multiplier', '1')
    await typeCell(page, 0, 'support_multiplier', '1')
    await pressButton(page, 'add-leg')
    await choose(page, 1, 'product', 'KMX\\au')
    const far = (await choose(page, 1, 'contract', 'KMX\\au\\', 1)).split('\\')[2]
    expect([near, far].every((date) => /^\d+$/.test(date)) && near !== far).toBe(true)
    await choose(page, 1, 'side', 'Sell')
    await typeCell(page, 1, 'lots_multiplier', '2')
    await typeCell(page, 1, 'support_multiplier', '2')
    await choose(page, 1, 'mode', 'Active')
    await pressButton(page, 'submit-strategy')

    await notice(page, 'Strategy created')
    await page.locator('[data-role="strategy-contract-form"]').waitFor({ state: 'detached' })
    await expect.poll(() => tableIds(page)).toContain('KB_SPREAD\\2609')
    await expect.poll(() => page.locator('[data-role="strategy-details"]').textContent()).toContain('KB_SPREAD\\2609')
    const [create] = await received('/user/strategy/contract/create').then((all) => all.slice(-1))
    expect(create.body).toBe(
      '{"contract_name":"KB_SPREAD","contract_date":"2609","price_formula":"p1-p2","tick_size":0.02,' +
        '"min_active_vol":1,"max_vol":"10","leg_contracts":[' +
        `{"leg_id":1,"exchange_name":"KMX","contract_name":"au","contract_date":"${near}",` +
        '"side":1,"lots_multiplier":1.0,' +
        '"support_multiplier":1,"mode":1,"safe_depth":-1,"active_region":"-1","min_move":1,"tolerance":0,"time_al":-1,"stop_al":-1,"hedge_flag":0},' +
        `{"leg_id":2,"exchange_name":"KMX","contract_name":"au","contract_date":"${far}",` +
        '"side":2,"lots_multiplier":2.0,' +
        '"support_multiplier":2,"mode":0,"safe_depth":-1,"active_region":"0","min_move":1,"tolerance":-1,"time_al":-1,"stop_al":-1,"hedge_flag":0}]}',
    )
    expect(await pickerFinds(page, 'KB_SPREAD')).toBe(true)

    await tabTo(page, '[data-action="edit"]')
    await page.keyboard.press('Enter')
    await page.locator('[data-role="strategy-contract-form"]').waitFor()
    await typeField(page, 'contract_name', 'KB_SPREAD_2')
    await pressButton(page, 'submit-strategy')
    await notice(page, 'Strategy updated')
    // the renamed row takes the old one's place
    await expect.poll(() => tableIds(page).then((ids) => ids.filter((id) => id?.startsWith('KB_SPREAD')))).toEqual(['KB_SPREAD_2\\2609'])
    const [update] = await received('/user/strategy/contract/update').then((all) => all.slice(-1))
    expect(JSON.parse(update.body)).toMatchObject({
      original_contract_name: 'KB_SPREAD',
      original_contract_date: '2609',
      modified_strategy_contract: { contract_name: 'KB_SPREAD_2', contract_date: '2609' },
    })

    // the renamed row is the one checked once the table has taken it: Delete asks about it
    await expect
      .poll(() => tableIds(page, '.ag-row-selected'))
      .toEqual(['KB_SPREAD_2\\2609'])
    // the closed dialog gives the focus back to Edit as it starts to fade and again once it has
    // gone; Delete sits just before Edit
    await page.locator('.n-card.n-modal').waitFor({ state: 'detached' })
    const focusedAction = () => page.evaluate(() => document.activeElement?.getAttribute('data-action'))
    await expect.poll(focusedAction).toBe('edit')
    await page.keyboard.press('Shift+Tab')
    await expect.poll(focusedAction).toBe('delete')
    await page.keyboard.press('Enter')
    await page.locator('.n-dialog', { hasText: 'Delete STRATEGY\\KB_SPREAD_2\\2609? This cannot be undone.' }).waitFor()
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Cancel')
    await page.keyboard.press('Tab')
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Delete')
    await page.keyboard.press('Enter')
    await notice(page, 'Deleted')
    await expect.poll(() => tableIds(page)).not.toContain('KB_SPREAD_2\\2609')
    const [remove] = await received('/user/strategy/contract/delete').then((all) => all.slice(-1))
    expect(remove.body).toBe('{"strategy_contracts":["STRATEGY\\\\KB_SPREAD_2\\\\2609"]}')
    expect(await pickerFinds(page, 'KB_SPREAD')).toBe(false)
    await page.close()
  }, 120_000)

  /**
   * Whether the instrument picker offers a STRATEGY node holding `name`, a word of the stored
   * long contract's name too: asked once the picker offers that one, by when it has loaded the
   * trader's strategies afresh and filtered them.
   */
  async function pickerFinds(page: Page, name: string): Promise<boolean> {
    await page.locator('#picker .n-base-selection').click()
    const menu = page.locator('.instrument-tree-select__menu')
    await menu.waitFor()
    await page.keyboard.type('SPREAD')
    const offered = (text: string) => menu.locator('.n-tree-node', { hasText: text })
    await offered(LONG_NAME).first().waitFor()
    const found = (await offered(name).count()) > 0
    await page.keyboard.press('Escape')
    await menu.waitFor({ state: 'hidden' })
    return found
  }

  it('keeps the dialog open and the rows when the back-end refuses a duplicate', async () => {
    const page = await openPage()
    const before = await tableIds(page)
    await page.locator('[data-action="new"]').click()
    await typeField(page, 'contract_name', LONG_NAME)
    await typeField(page, 'contract_date', '2609')
    await typeField(page, 'price_formula', 'p1')
    await typeField(page, 'tick_size', '1')
    await typeField(page, 'max_vol', '1')
    await choose(page, 0, 'product', 'KMX\\au')
    await choose(page, 0, 'contract', 'KMX\\au\\')
    await typeCell(page, 0, 'lots_multiplier', '1')
    await typeCell(page, 0, 'support_multiplier', '1')
    await pressButton(page, 'submit-strategy')
    // Through the worker to the simulator and back, on a machine the whole test command loads.
    await page
      .locator('.n-notification', { hasText: 'ST0101' })
      .first()
      .waitFor({ timeout: 45_000 })
      .catch(async (failure: Error) => {
        const feedback = await page.locator('.n-form-item-feedback').allTextContents()
        const shown = await page.locator('.n-notification').allTextContents()
        const creates = await received('/user/strategy/contract/create')
        throw new Error(
          `${failure.message}; field feedback ${JSON.stringify(feedback)}; notifications ${JSON.stringify(shown)}; ` +
            `creates the simulator received: ${creates.length}`,
        )
      })
    expect(await page.locator('[data-role="strategy-contract-form"]').isVisible()).toBe(true)
    expect(await tableIds(page)).toEqual(before)
    await page.close()
  }, 60_000)

  it.each([
    ['light', 'en'],
    ['dark', 'en'],
    ['light', 'zh'],
    ['dark', 'zh'],
  ] as const)('looks right in the %s theme in %s', async (theme, lang) => {
    const page = await openPage()
    await page.evaluate(([t, l]) => (window as any).spreaderPage.setLook(t, l), [theme, lang])
    await page.locator('.spreader-builder__table .ag-row', { hasText: LONG_NAME }).click()
    await page.locator('.spreader-builder__legs .ag-row').first().waitFor()
    // The simulator names its sides and modes in English; the legs read them in the page's language.
    const sideAndMode = (row: number) =>
      page.locator(`.spreader-builder__legs .ag-row[row-index="${row}"]`).evaluate((r) =>
        ['side', 'mode'].map((col) => r.querySelector(`.ag-cell[col-id="${col}"]`)?.textContent?.trim()),
      )
    await expect.poll(() => Promise.all([sideAndMode(0), sideAndMode(1)])).toEqual(LEG_WORDS[lang])
    await page.screenshot({ path: join(screens, `table-details-${theme}-${lang}.png`) })

    await page.locator('[data-action="new"]').click()
    await page.locator('[data-action="submit-strategy"]').click()
    await page.locator('.grid-cell-invalid').first().waitFor()
    await page.screenshot({ path: join(screens, `dialog-errors-${theme}-${lang}.png`) })
    await goToLegCell(page, 0, 'product')
    await page.keyboard.press('Enter')
    await page.locator('[data-role="leg-select-editor"]').waitFor()
    await page.screenshot({ path: join(screens, `editor-select-${theme}-${lang}.png`) })
    await page.keyboard.press('Escape')
    await goToLegCell(page, 0, 'safe_depth')
    await page.keyboard.press('Enter')
    await page.locator('[data-role="disabled-or-value-editor"]').waitFor()
    await page.keyboard.press('ArrowRight')
    await page.keyboard.press('Enter')
    await page.keyboard.type('1.5')
    await page.locator('[data-role="disabled-or-value-editor"] [role="alert"]').waitFor()
    await page.screenshot({ path: join(screens, `editor-disabled-or-value-${theme}-${lang}.png`) })
    await page.close()
  }, 60_000)

  it('fits a narrow window', async () => {
    const page = await openPage(760, 700)
    await page.locator('.spreader-builder__table .ag-row', { hasText: LONG_NAME }).click()
    await page.screenshot({ path: join(screens, 'narrow-table.png') })
    await page.locator('[data-action="edit"]').click()
    await page.locator('[data-role="strategy-contract-form"]').waitFor()
    await page.screenshot({ path: join(screens, 'narrow-dialog.png') })
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)
    expect(overflow).toBeLessThanOrEqual(0)
    await page.close()
  }, 60_000)
})
