// The settings view in the main window as a trader uses it: in both themes and languages,
// with the keyboard only, and with a second window following each change. Screenshots go to
// SETTINGS_SCREENS_DIR when it is set, else under test-artifacts/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { commandCalls, LOOKS, useScriptedWindows } from './mockScenario'

const screens = process.env.SETTINGS_SCREENS_DIR ?? resolve(__dirname, '../../test-artifacts/settings')
const MAIN_WINDOW = { width: 1280, height: 900 }

const { open } = useScriptedWindows()

const MENU_LABEL = { en: 'Settings', zh: '设置' } as const

/** A signed-in main window showing the settings view. */
async function openSettings(settings: Record<string, unknown> = {}, viewport = MAIN_WINDOW): Promise<Page> {
  const page = await open('/main', viewport, { label: 'main', session: { username: 'ann', token: 't' }, settings })
  const language = settings.language === 'zh' ? 'zh' : 'en'
  await page.hover('[data-test="sidebar-menu"]')
  await page.click(`[data-test="sidebar-menu"] .n-menu-item-content:has-text("${MENU_LABEL[language]}")`)
  await page.waitForSelector('.settings-panel')
  await page.mouse.move(MAIN_WINDOW.width - 10, MAIN_WINDOW.height / 2)
  return page
}

const updates = (page: Page) => commandCalls(page, 'update_app_settings')
/** How many columns the settings cards stand in: their distinct left edges. */
const cardColumns = (page: Page) =>
  page.$$eval('.settings-card', (cards) => new Set(cards.map((card) => card.getBoundingClientRect().left)).size)

describe('settings view', () => {
  it.each(LOOKS)('%s %s: every text from the catalogue, two columns, nothing clipped', async (language, theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openSettings({ language, theme })
    await expect.poll(() => page.evaluate(() => document.documentElement.className)).toBe(theme)
    await expect.poll(() => page.textContent('.settings-panel__title')).toBe(MENU_LABEL[language])
    await expect.poll(() => page.textContent('[data-test="settings-reset-all-button"]')).toContain(language === 'zh' ? '全部重置' : 'Reset All')
    await expect.poll(() => cardColumns(page)).toBe(2)
    const clipped = await page.$$eval('.settings-card *', (els) =>
      els.filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflow === 'hidden').length,
    )
    expect(clipped).toBe(0)
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(screens, `settings-${language}-${theme}.png`), fullPage: true })
  })

  it('in a narrow window the cards stand in one column', async () => {
    mkdirSync(screens, { recursive: true })
    const page = await openSettings({}, { width: 900, height: 1100 })
    await expect.poll(() => cardColumns(page)).toBe(1)
    await page.screenshot({ path: resolve(screens, 'settings-en-light-narrow.png'), fullPage: true })
  })

  it('a change of language relabels the view at once, density choices included', async () => {
    const page = await openSettings()
    await page.click('[data-test="language-menu"]')
    await page.click('.n-dropdown-option:has-text("CN")')
    await expect.poll(() => page.textContent('.settings-panel__title')).toBe('设置')
    await expect.poll(() => page.getByLabel('密度', { exact: true }).textContent()).toContain('舒适')
    await expect.poll(() => page.getByLabel('界面缩放', { exact: true }).textContent()).toContain('100%')
  })

  it('every control is named by its label', async () => {
    const page = await openSettings()
    for (const label of ['UI Scale', 'Density', 'Order Alert Timeout', 'Repeat Interval']) {
      await expect.poll(() => page.getByLabel(label, { exact: true }).count()).toBe(1)
    }
    for (const label of ['Tab Close Confirmation', 'New Order Confirmation', 'Order Alert Sound', 'Repeat Alert Sound']) {
      await expect.poll(() => page.getByRole('switch', { name: label, exact: true }).count()).toBe(1)
    }
    await expect.poll(() => page.getByRole('button', { name: 'Reset this card' }).count()).toBe(3)
  })

  it.each(['light', 'dark'] as const)('works with the keyboard alone, %s', async (theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openSettings({ theme })
    await page.focus('[data-test="settings-reset-all-button"]')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Tab')
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-labelledby'))).toBeTruthy()
    await page.keyboard.press('Enter')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await expect.poll(() => updates(page)).toEqual([{ req: { ui_scale: 105 } }])
    await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-scale'))).toBe('1.05')

    await page.keyboard.press('Tab')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Tab')
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-test'))).toBe('interaction-confirm-close-switch')
    await page.keyboard.press('Space')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(screens, `settings-en-${theme}-keyboard.png`), fullPage: true })
    await expect.poll(() => updates(page)).toContainEqual({ req: { confirm_close_actions: false } })

    await page.getByLabel('Order Alert Timeout', { exact: true }).focus()
    await page.keyboard.press('Control+A')
    await page.keyboard.type('90')
    await page.keyboard.press('Tab')
    await expect.poll(() => page.inputValue('[data-test="order-alert-timeout-input"] input')).toBe('60')
    await expect.poll(() => updates(page)).toContainEqual({ req: { order_alert_timeout_ms: 60000 } })

    await page.getByRole('switch', { name: 'Order Alert Sound' }).focus()
    await page.keyboard.press('Space')
    await expect.poll(() => page.locator('[data-test="order-alert-repeat-interval-input"]').count()).toBe(0)
    await expect.poll(() => page.getAttribute('[data-test="order-alert-repeat-switch"]', 'class')).toContain('disabled')

    await page.getByRole('button', { name: 'Reset this card' }).nth(2).focus()
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('[data-test="order-alert-repeat-interval-input"]').count()).toBe(1)
    await expect.poll(() => page.inputValue('[data-test="order-alert-timeout-input"] input')).toBe('3')
  })

  it('a change in one window shows in the other without a second send', async () => {
    const first = await openSettings()
    const second = await openSettings()
    await first.getByRole('switch', { name: 'New Order Confirmation' }).click()
    await expect.poll(() => second.getAttribute('[data-test="interaction-confirm-order-add-switch"]', 'aria-checked')).toBe('false')
    await first.click('[data-test="settings-reset-all-button"]')
    await expect.poll(() => second.getAttribute('[data-test="interaction-confirm-order-add-switch"]', 'aria-checked')).toBe('true')
    expect(await updates(second)).toEqual([])
    await expect.poll(() => updates(first).then((sent) => sent.length)).toBe(2)
  })
})
