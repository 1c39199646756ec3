// The instrument pickers in Chromium on the production build, every command relayed to a real
// vk-cmdhost signed in to the Zelk simulator through the real Ostrel worker, with 2,000 bulk
// products of 20 contracts. Keyboard only: Tab, arrows, Enter, Escape. Screenshots of the
// open picker in both themes and both languages, and of its loading state, are left under
// test-artifacts/pickers/ (or PICKERS_SCREENS_DIR).
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { serveBuiltPages } from './harness'
import { relayBridge, relayBuilt, useRelayedPage, type Relay } from './cmdhostRelay'
import { arrowToPickerNode as arrowTo, tabTo } from './keyboard'

const screens = process.env.PICKERS_SCREENS_DIR ?? resolve(__dirname, '../../test-artifacts/pickers')
const LONG_NAME = '黄金白银跨期价差套利策略_LONG_CALENDAR_SPREAD'

/** A strategy contract of the simulator's own instruments, with a long Chinese name. */
const strategy = {
  contract_name: LONG_NAME,
  contract_date: '2609',
  price_formula: 'p1-p2',
  tick_size: 0.02,
  min_active_vol: 1,
  max_vol: '10',
  leg_contracts: [1, 2].map((leg) => ({
    leg_id: leg,
    exchange_name: 'KMX',
    contract_name: 'au',
    contract_date: leg === 1 ? '2609' : '2612',
    side: leg - 1,
    lots_multiplier: 1,
    support_multiplier: 1,
    mode: leg === 1 ? 0 : 1,
    safe_depth: -1,
    active_region: '0',
    min_move: 1,
    tolerance: 0,
    time_al: -1,
    stop_al: -1,
    hedge_flag: 0,
  })),
}

describe.skipIf(!relayBuilt())('instrument pickers against vk-cmdhost', () => {
  const relayed = useRelayedPage('tests/browser/pages/picker.html', {
    simOptions: ['--bulk-products', '2000', '--bulk-contracts', '20'],
    strategyContract: strategy,
  })
  beforeAll(() => mkdirSync(screens, { recursive: true }))

  async function openPickerPage(): Promise<{ page: Page; relay: Relay }> {
    const opened = await relayed.open({ width: 960, height: 640 })
    await opened.page.waitForFunction(() => 'pickerPage' in window)
    return opened
  }

  const menu = (page: Page) => page.locator('.instrument-tree-select__menu')
  const shownLabels = (page: Page) =>
    page.locator('.instrument-tree-select__menu .instrument-tree-select__node').allTextContents()
  const contractLeaves = async (page: Page) => (await shownLabels(page)).map((text) => text.trim()).filter((text) => /^\d{6}$/.test(text))
  /** Types into the open picker and waits until the desktop's search has answered. */
  async function typeAndSearch(page: Page, text: string): Promise<void> {
    const searches = relayed.host.calls.filter((cmd) => cmd === 'search_contracts').length
    await page.keyboard.type(text)
    await expect.poll(() => relayed.host.calls.filter((cmd) => cmd === 'search_contracts').length, { timeout: 10_000 }).toBeGreaterThan(searches)
    await page.locator('#single .n-base-loading__icon, #several .n-base-loading__icon').first().waitFor({ state: 'hidden' })
  }
  /** Expands the product under the keyboard focus and moves down to its first contract. */
  async function expandToFirstContract(page: Page): Promise<string[]> {
    await page.keyboard.press('ArrowRight')
    await expect.poll(() => contractLeaves(page), { timeout: 20_000 }).not.toEqual([])
    const dates = await contractLeaves(page)
    await arrowTo(page, dates[0])
    return dates
  }
  const values = (page: Page) => page.evaluate(() => (window as any).pickerPage.values())

  it('is typed, expanded and chosen with the keyboard alone', async () => {
    const { page } = await openPickerPage()
    await tabTo(page, '#single')
    expect(await page.locator('#single .instrument-tree-select').evaluate((e) => e.getBoundingClientRect().width)).toBe(240)
    expect(await page.locator('#single .n-base-selection-placeholder').textContent()).toBe('Select contract...')
    expect(
      await page.locator('#single input').evaluate((e) => ['autocomplete', 'autocapitalize', 'autocorrect', 'spellcheck'].map((a) => e.getAttribute(a))),
    ).toEqual(['off', 'none', 'off', 'false'])
    await page.keyboard.press('ArrowDown')
    await menu(page).waitFor()
    // The local filter finds KMX\au from exchange + product; the search adds its contracts.
    await typeAndSearch(page, 'kmxau')
    await arrowTo(page, 'au')
    const [chosen] = await expandToFirstContract(page)
    await page.keyboard.press('Enter')
    await menu(page).waitFor({ state: 'hidden' })
    await expect.poll(async () => (await values(page)).single).toBe(`KMX\\au\\${chosen}`)
    await page.keyboard.press('ArrowDown')
    await menu(page).waitFor()
    await page.keyboard.press('Escape')
    await menu(page).waitFor({ state: 'hidden' })
    await expect.poll(async () => (await values(page)).single).toBe(`KMX\\au\\${chosen}`)
    await page.close()
  })

  it('selects several contracts with Enter, Shift+Enter and Ctrl+Enter', async () => {
    const { page } = await openPickerPage()
    await tabTo(page, '#several')
    await page.keyboard.press('ArrowDown')
    await menu(page).waitFor()
    await typeAndSearch(page, 'b01234')
    await arrowTo(page, 'b01234')
    const dates = await expandToFirstContract(page)
    expect(dates.length).toBeGreaterThan(4)
    const key = (i: number) => `BLK\\b01234\\${dates[i]}`
    await page.keyboard.press('Enter')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Shift+Enter')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Control+Enter')
    await expect.poll(async () => (await values(page)).several).toEqual([key(0), key(1), key(2), key(4)])
    await page.keyboard.press('Control+Enter')
    await expect.poll(async () => (await values(page)).several).toEqual([key(0), key(1), key(2)])
    expect(await menu(page).isVisible()).toBe(true)
    await page.keyboard.press('Escape')
    await menu(page).waitFor({ state: 'hidden' })
    await page.close()
  })

  it.each([
    ['light', 'en'],
    ['dark', 'en'],
    ['light', 'zh'],
    ['dark', 'zh'],
  ] as const)('looks right in the %s theme in %s, STRATEGY localised and a long name shown', async (theme, lang) => {
    const { page } = await openPickerPage()
    await page.evaluate(([t, l]) => (window as any).pickerPage.setLook(t, l), [theme, lang])
    await tabTo(page, '#single')
    await page.keyboard.press('ArrowDown')
    await menu(page).waitFor()
    const strategyLabel = lang === 'zh' ? '策略' : 'STRATEGY'
    await page.locator('.instrument-tree-select__menu .n-tree-node', { hasText: new RegExp(`^${strategyLabel}$`) }).waitFor()
    await page.keyboard.type('黄金')
    await page.locator('.instrument-tree-select__menu .n-tree-node', { hasText: LONG_NAME }).waitFor()
    await page.screenshot({ path: join(screens, `picker-${theme}-${lang}.png`) })
    await page.close()
  })

  it('the main window loads the snapshot once, with no error notification', async () => {
    const pages = await serveBuiltPages()
    expect(pages.modules.filter((id) => id.includes('/tests/'))).toEqual([])
    const page = await relayed.browser.newPage({ viewport: { width: 1280, height: 800 } })
    try {
      const errors: string[] = []
      page.on('pageerror', (error) => errors.push(error.message))
      const before = relayed.host.calls.filter((cmd) => cmd === 'get_metadata_snapshot').length
      await relayBridge(page, relayed.host, 'main')
      await page.goto(pages.url('/main'))
      await expect.poll(() => relayed.host.calls.filter((cmd) => cmd === 'get_metadata_snapshot').length, { timeout: 20_000 }).toBe(before + 1)
      await page.locator('.dv-dockview').first().waitFor()
      expect(await page.locator('.n-notification').count()).toBe(0)
      expect(relayed.host.calls.filter((cmd) => cmd === 'get_metadata_snapshot').length).toBe(before + 1)
      expect(errors).toEqual([])
    } finally {
      await page.close()
      await pages.close()
    }
  }, 120_000)

  it('shows its loading state while the search runs, and the search answer after it', async () => {
    const { page, relay } = await openPickerPage()
    await tabTo(page, '#single')
    await page.keyboard.press('ArrowDown')
    await menu(page).waitFor()
    const release = relay.hold('search_contracts')
    await page.keyboard.type('cu')
    await page.locator('#single .n-base-loading__icon').first().waitFor()
    await page.locator('#single .n-base-suffix__arrow').waitFor({ state: 'detached' })
    await page.screenshot({ path: join(screens, 'picker-loading.png') })
    release()
    await page.locator('#single .n-base-loading__icon').first().waitFor({ state: 'hidden' })
    await expect.poll(() => shownLabels(page)).toContain('cu')
    await page.close()
  })
})
