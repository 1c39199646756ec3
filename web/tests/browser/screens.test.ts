// What a trader meets in the main window, in both themes and languages: the broker link's
// state and notices, keyboard reach, and contrast. Screenshots go under test-artifacts/screens/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { emit, LOOKS, useScriptedWindows, type Scenario } from './mockScenario'
import { tabTo } from './keyboard'
import { contrastIn } from './contrast'

const artifacts = resolve(__dirname, '../../test-artifacts/screens')
const MAIN_WINDOW = { width: 1280, height: 800 }

const { open } = useScriptedWindows()

const signedIn = (settings: Record<string, unknown> = {}): Scenario => ({
  label: 'main',
  session: { username: 'ann', token: 't' },
  bootstrap: { label: 'main', workspaceId: 'default' },
  workspaceStore: { workspaces: ['default', 'scalping'], active: 'default' },
  settings,
})

async function openMain(settings: Record<string, unknown> = {}): Promise<Page> {
  const page = await open('/main', MAIN_WINDOW, signedIn(settings))
  await page.waitForSelector('.dv-tab')
  return page
}

const linkStatus = (page: Page, status: string, reason?: string) =>
  emit(page, 'trade:ws:telemetry', { kind: 'trade-ws-status', event: { status, reason_code: reason } })

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true })
  await page.waitForTimeout(300)
  await page.screenshot({ path: resolve(artifacts, `${name}.png`) })
}

describe('broker link', () => {
  it.each(LOOKS)('a dropped link says so plainly, in the footer and in one notice, %s %s', async (language, theme) => {
    const page = await openMain({ language, theme })
    await linkStatus(page, 'connected')
    await linkStatus(page, 'reconnecting', 'ping_timeout')
    await linkStatus(page, 'failed', 'connect_error')
    await expect.poll(() => page.locator('.n-notification').count()).toBe(1)
    expect(await page.getAttribute('[data-test="app-state-badge"]', 'data-healthy')).toBe('false')
    await page.hover('[data-test="connection-badge"]')
    await page.waitForSelector('[data-test="connection-tooltip"]')
    const tooltip = await page.textContent('[data-test="connection-tooltip"]')
    expect(tooltip).not.toMatch(/pong|failed …/i)
    await shoot(page, `link-lost-${language}-${theme}`)
    await linkStatus(page, 'connected')
    await expect.poll(() => page.locator('.n-notification').count()).toBe(2)
    await shoot(page, `link-back-${language}-${theme}`)
  })
})

const focusedIn = (page: Page, selector: string) => page.evaluate((s) => !!document.activeElement?.closest(s), selector)
const widthOf = (page: Page, selector: string) => page.$eval(selector, (e) => e.getBoundingClientRect().width)

describe('keyboard only', () => {
  it('Tab reaches the main navigation, the arrows walk it and Enter opens an entry; the dock keeps its width', async () => {
    const page = await openMain()
    const dockWidth = await widthOf(page, '.docking-area')
    await tabTo(page, '[data-test="sidebar"]')
    expect(await page.getAttribute('[data-test="sidebar"]', 'data-open')).toBe('true')
    expect(await widthOf(page, '.docking-area')).toBe(dockWidth)
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.getAttribute('.docking-area', 'data-layout-key')).toBe('order-entry')
    await page.keyboard.press('Home')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.getAttribute('.docking-area', 'data-layout-key')).toBe('dashboard')
    await shoot(page, 'sidebar-keyboard')
    await page.keyboard.press('Tab')
    expect(await focusedIn(page, '[data-test="sidebar"]')).toBe(false)
    expect(await page.getAttribute('[data-test="sidebar"]', 'data-open')).toBe('false')
  })

  it('Escape declines the close-tab confirmation and keeps the tab', async () => {
    const page = await openMain()
    await tabTo(page, '[data-test="close-group"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-test="close-confirm"]')
    expect(await focusedIn(page, '[data-test="close-confirm"]')).toBe(true)
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-test="close-confirm"]', { state: 'detached' })
    expect(await page.locator('.dv-tab').count()).toBe(1)
  })

  it('the Workspaces dialog opens with the keyboard on the active workspace', async () => {
    const page = await openMain()
    await tabTo(page, '[data-test="workspace-selector"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-test="workspace-manager"]')
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-workspace-id'))).toBe('default')
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-test="workspace-manager"]', { state: 'detached' })
  })
})

const panel = (id: string, title: string) => ({ id, contentComponent: 'orders', title })
const leaf = (id: string, views: string[]) => ({ type: 'leaf', size: 500, data: { id, views, activeView: views[0] } })
/** Two groups of two tabs: tabs shown and hidden, in the active group and in the other. */
const twoGroupsOfTwo = {
  grid: { root: { type: 'branch', size: 700, data: [leaf('1', ['p1', 'p2']), leaf('2', ['p3', 'p4'])] }, width: 1000, height: 700, orientation: 'HORIZONTAL' },
  panels: { p1: panel('p1', 'Orders A'), p2: panel('p2', 'Orders B'), p3: panel('p3', 'Orders C'), p4: panel('p4', 'Orders D') },
  activeGroup: '1',
}

describe('contrast', () => {
  it.each(LOOKS)('tab titles, the empty-panel note and primary buttons reach 4.5:1, %s %s', async (language, theme) => {
    const page = await open('/main', MAIN_WINDOW, { ...signedIn({ language, theme }), layouts: { dashboard: twoGroupsOfTwo } })
    await page.waitForSelector('[data-panel-id="p4"]')
    expect(await contrastIn(page, '.dv-tab', 'color', true)).toBeGreaterThanOrEqual(4.5)
    expect(await contrastIn(page, '.empty-panel .n-empty__description', 'color', true)).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `dock-${language}-${theme}`)
    await page.click('[data-test="close-group"]')
    await page.waitForSelector('[data-test="close-confirm-ok"]')
    expect(await contrastIn(page, '[data-test="close-confirm-ok"]')).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `close-confirm-${language}-${theme}`)
  })
})
