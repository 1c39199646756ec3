// The User Guides panel in the main window as a trader reads it: the compiled-in guides in
// both themes and languages (every callout kind, a table, a code block), with the keyboard
// only, and the guides the program reads from its folders, filtered to the running mode.
// Screenshots go to GUIDES_SCREENS_DIR when it is set, else under test-artifacts/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { LOOKS, useScriptedWindows, type Scenario } from './mockScenario'
import { contrastIn } from './contrast'
import { tabTo } from './keyboard'

const screens = process.env.GUIDES_SCREENS_DIR ?? resolve(__dirname, '../../test-artifacts/guides')
const MAIN_WINDOW = { width: 1280, height: 900 }
const MENU_LABEL = { en: 'User Guides', zh: '用户指南' } as const
const READER_TITLE = { en: 'Using the User Guides', zh: '使用用户指南' } as const

const { open } = useScriptedWindows()

/** A signed-in main window of mode `mode` showing the guide reader. */
async function openGuides(settings: Record<string, unknown>, scenario: Scenario = {}): Promise<Page> {
  const page = await open('/main', MAIN_WINDOW, {
    label: 'main',
    session: { username: 'ann', token: 't' },
    bootstrap: { label: 'main', workspaceId: 'default' },
    workspaceStore: { workspaces: ['default'], active: 'default' },
    settings,
    ...scenario,
  })
  const language = settings.language === 'zh' ? 'zh' : 'en'
  await page.hover('[data-test="sidebar-menu"]')
  await page.click(`[data-test="sidebar-menu"] .n-menu-item-content:has-text("${MENU_LABEL[language]}")`)
  await page.waitForSelector('[data-test="guides-list"]')
  await page.mouse.move(MAIN_WINDOW.width - 10, MAIN_WINDOW.height / 2)
  return page
}

const listed = (page: Page) => page.$$eval('[data-guide]', (items) => items.map((item) => item.textContent?.trim()))
const articleTitle = (page: Page) => page.textContent('[data-test="guides-article"] h1')

const fixtureRoot = '/home/ann/kelvo/docs/user-guides'
const header = (fields: string) => `> **Version:** 1 &nbsp;|&nbsp; **Last Verified:** 2026-06-01 &nbsp;|&nbsp; ${fields}\n\n---\n\n`
const folderGuides = {
  [`${fixtureRoot}/en/desk.md`]: `# Desk Notes\n\n${header('**Content Format:** orders &nbsp;|&nbsp; **Mode Scope:** Zelk')}See [the exchange](https://example.com/rules) and [no link](kelvo:main).\n`,
  [`${fixtureRoot}/en/vj-only.md`]: `# VJ Routing\n\n${header('**Mode Scope:** VJ')}Text\n`,
  [`${fixtureRoot}/en/terminal-only.md`]: `# Terminal Keys\n\n${header('**Terminal Scope:** Terminal')}Text\n`,
  [`${fixtureRoot}/en/staff.md`]: `# Staff Runbook\n\n${header('**Audience:** Operators')}Text\n`,
  [`${fixtureRoot}/zh/desk.md`]: `# 柜台笔记\n\n${header('**Content Format:** orders &nbsp;|&nbsp; **Mode Scope:** Zelk')}正文\n`,
}

describe('user guides', () => {
  it.each(LOOKS)('%s %s: the compiled-in reader guide with every callout, a table and a code block', async (language, theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openGuides({ language, theme }, { answers: { get_user_guides_files: {} } })
    await expect.poll(() => page.evaluate(() => document.documentElement.className)).toBe(theme)
    await page.click(`[data-guide="app-shell/user-guides-reader"]`)
    await expect.poll(() => articleTitle(page)).toBe(READER_TITLE[language])
    await expect.poll(() => page.textContent('.guides__verified')).toContain(language === 'zh' ? '最后验证: 2026-12-18' : 'Last Verified: 2026-12-18')
    for (const kind of ['note', 'tip', 'important', 'warning', 'caution']) {
      await expect.poll(() => page.locator(`.md-callout-${kind} .md-callout-title svg`).count()).toBe(1)
      expect(await contrastIn(page, `.md-callout-${kind} .md-p`)).toBeGreaterThanOrEqual(4.5)
      expect(await contrastIn(page, `.md-callout-${kind} .md-callout-title`)).toBeGreaterThanOrEqual(3)
    }
    await expect.poll(() => page.locator('.guides__content .md-code-block').count()).toBe(1)
    expect(await contrastIn(page, '.guides__content .md-code')).toBeGreaterThanOrEqual(4.5)
    expect(await contrastIn(page, '.guides__item[aria-current="true"]')).toBeGreaterThanOrEqual(4.5)
    expect(await contrastIn(page, '.guides__verified')).toBeGreaterThanOrEqual(4.5)
    await page.screenshot({ path: resolve(screens, `guides-reader-${language}-${theme}.png`), fullPage: true })

    // A table in the chosen language.
    await page.click('[data-guide="app-shell/workspace-switching"]')
    await expect.poll(() => page.locator('.guides__content .md-table tbody tr').count()).toBe(6)
    await page.screenshot({ path: resolve(screens, `guides-table-${language}-${theme}.png`), fullPage: true })
  })

  it('lists the shared and Zelk guides of a Zelk desktop, not the VJ ones, grouped and searchable', async () => {
    const page = await openGuides({ language: 'en' }, { answers: { get_user_guides_files: {} } })
    const titles = await listed(page)
    expect(titles).toContain('Workspaces')
    expect(titles).toContain('TWAP Orders')
    expect(titles).not.toContain('Broker Connections')
    expect(titles).not.toContain('Choosing a Router')
    const groups = await page.$$eval('.guides__group-head', (heads) => heads.map((head) => head.textContent?.trim()))
    expect(groups).toEqual(['App Shell', 'DOM', 'Market Data', 'Orders', 'Trades'])

    await page.fill('[data-test="guides-search"] input', 'twap')
    await expect.poll(() => listed(page)).toEqual(['TWAP Orders'])
    await expect.poll(() => articleTitle(page)).toBe('TWAP Orders')
    await page.fill('[data-test="guides-search"] input', 'nothing of the kind')
    await expect.poll(() => page.textContent('[data-test="guides-empty"]')).toContain('No user guides available.')
  })

  it.each(['light', 'dark'] as const)('works with the keyboard alone, %s', async (theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openGuides({ theme }, { answers: { get_user_guides_files: folderGuides } })
    await expect.poll(() => listed(page)).toEqual(['Desk Notes'])
    await page.focus('[data-test="guides-search"] input')
    await page.keyboard.type('desk')
    await tabTo(page, '[data-group="orders"]')
    expect(await contrastIn(page, '[data-group="orders"]', 'outlineColor')).toBeGreaterThanOrEqual(3)
    await page.keyboard.press('Escape')
    await page.fill('[data-test="guides-search"] input', '')
    await page.focus('[data-test="guides-search"] input')
    await tabTo(page, '[data-group="orders"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.getAttribute('[data-group="orders"]', 'aria-expanded')).toBe('false')
    await expect.poll(() => listed(page)).toEqual([])
    await page.keyboard.press('Enter')
    await tabTo(page, '[data-guide="orders/desk"]')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.getAttribute('[data-guide="orders/desk"]', 'aria-current')).toBe('true')
    await tabTo(page, '.guides__content a')
    expect(await page.evaluate(() => {
      const link = document.activeElement as HTMLAnchorElement
      return [link.href, link.target, link.rel]
    })).toEqual(['https://example.com/rules', '_blank', 'noopener noreferrer'])
    expect(await page.locator('.guides__content a').count()).toBe(1)
    await page.screenshot({ path: resolve(screens, `guides-keyboard-${theme}.png`), fullPage: true })
  })

  it('shows the program folder guides of its mode and language, and the compiled-in ones when the folders cannot be read', async () => {
    const page = await openGuides({ language: 'zh' }, { answers: { get_user_guides_files: folderGuides } })
    await expect.poll(() => listed(page)).toEqual(['柜台笔记'])

    const failing = await openGuides({ language: 'en' })
    await failing.evaluate(() =>
      (window as any).__mock.handle('get_user_guides_files', () => {
        throw { code: 'SY0001', message: 'denied' }
      }),
    )
    await failing.click('[data-test="guides-refresh"]')
    await expect.poll(() => listed(failing)).toContain('Workspaces')
    expect(await failing.locator('.n-notification, .n-message').count()).toBe(0)
  })
})
