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
/** A main window takes several seconds to settle on a busy machine. */
const WINDOW_TEST_MS = 90_000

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
    // the footer listens once it is mounted, which may come after the dock on a busy machine
    await page.waitForFunction(() => (window as any).__mock.listenerCount('trade:ws:telemetry') > 0)
    await linkStatus(page, 'connected')
    await linkStatus(page, 'reconnecting', 'ping_timeout')
    await linkStatus(page, 'failed', 'connect_error')
    await expect.poll(() => page.locator('.n-notification').count()).toBe(1)
    await expect.poll(() => page.getAttribute('[data-test="app-state-badge"]', 'data-healthy')).toBe('false')
    await page.hover('[data-test="connection-badge"]')
    await page.waitForSelector('[data-test="connection-tooltip"]')
    const tooltip = await page.textContent('[data-test="connection-tooltip"]')
    expect(tooltip).not.toMatch(/pong|failed …/i)
    await shoot(page, `link-lost-${language}-${theme}`)
    await linkStatus(page, 'connected')
    // Counted by its title: the lost notice's 6 s may run out first on a loaded machine.
    const back = language === 'zh' ? '经纪商连接已恢复' : 'Broker connection restored'
    await expect.poll(() => page.locator('.n-notification', { hasText: back }).count()).toBe(1)
    await shoot(page, `link-back-${language}-${theme}`)
  }, WINDOW_TEST_MS)
})

const focusedIn = (page: Page, selector: string) => page.evaluate((s) => !!document.activeElement?.closest(s), selector)
const widthOf = (page: Page, selector: string) => page.$eval(selector, (e) => e.getBoundingClientRect().width)

describe('keyboard only', () => {
  it('Tab reaches the main navigation, the arrows walk it and Enter opens an entry; the dock keeps its width', async () => {
    const page = await openMain()
    const dockWidth = await widthOf(page, '.docking-area')
    await tabTo(page, '[data-test="sidebar"]')
    await expect.poll(() => page.getAttribute('[data-test="sidebar"]', 'data-open')).toBe('true')
    await expect.poll(() => widthOf(page, '.docking-area')).toBe(dockWidth)
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.getAttribute('.docking-area', 'data-layout-key')).toBe('order-entry')
    await page.keyboard.press('Home')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.getAttribute('.docking-area', 'data-layout-key')).toBe('dashboard')
    await shoot(page, 'sidebar-keyboard')
    await page.keyboard.press('Tab')
    await expect.poll(() => focusedIn(page, '[data-test="sidebar"]')).toBe(false)
    await expect.poll(() => page.getAttribute('[data-test="sidebar"]', 'data-open')).toBe('false')
  }, WINDOW_TEST_MS)

  it('Escape declines the close-tab confirmation and keeps the tab', async () => {
    const page = await openMain()
    await tabTo(page, '[data-test="close-group"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-test="close-confirm"]')
    await expect.poll(() => focusedIn(page, '[data-test="close-confirm"]')).toBe(true)
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-test="close-confirm"]', { state: 'detached' })
    await expect.poll(() => page.locator('.dv-tab').count()).toBe(1)
  }, WINDOW_TEST_MS)

  it('the Workspaces dialog opens with the keyboard on the active workspace', async () => {
    const page = await openMain()
    await tabTo(page, '[data-test="workspace-selector"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-test="workspace-manager"]')
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-workspace-id'))).toBe('default')
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-test="workspace-manager"]', { state: 'detached' })
  }, WINDOW_TEST_MS)
})

// The payoff screen with no instrument chosen yet, so that its tab shows what to do first.
const panel = (id: string, title: string) => ({ id, contentComponent: 'optionspayoff', title })
const leaf = (id: string, views: string[]) => ({ type: 'leaf', size: 500, data: { id, views, activeView: views[0] } })
/** Two groups of two tabs: tabs shown and hidden, in the active group and in the other. */
const twoGroupsOfTwo = {
  grid: { root: { type: 'branch', size: 700, data: [leaf('1', ['p1', 'p2']), leaf('2', ['p3', 'p4'])] }, width: 1000, height: 700, orientation: 'HORIZONTAL' },
  panels: { p1: panel('p1', 'Orders A'), p2: panel('p2', 'Orders B'), p3: panel('p3', 'Orders C'), p4: panel('p4', 'Orders D') },
  activeGroup: '1',
}

describe('contrast', () => {
  it.each(LOOKS)('tab titles, the empty screen\'s hint and primary buttons reach 4.5:1, %s %s', async (language, theme) => {
    const page = await open('/main', MAIN_WINDOW, { ...signedIn({ language, theme }), layouts: { dashboard: twoGroupsOfTwo } })
    await page.waitForSelector('[data-panel-id="p4"]')
    expect(await contrastIn(page, '.dv-tab', 'color', true)).toBeGreaterThanOrEqual(4.5)
    expect(await contrastIn(page, '[data-test="payoff-empty"] span', 'color', true)).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `dock-${language}-${theme}`)
    await page.click('[data-test="close-group"]')
    await page.waitForSelector('[data-test="close-confirm-ok"]')
    // read once the dialog has faded in: the measure counts its opacity
    await expect.poll(() => contrastIn(page, '[data-test="close-confirm-ok"]')).toBeGreaterThanOrEqual(4.5)
    await shoot(page, `close-confirm-${language}-${theme}`)
  }, WINDOW_TEST_MS)
})

/** Three groups side by side, the first two narrow: two tabs, then a single one. */
const narrowGroups = {
  grid: {
    root: { type: 'branch', size: 700, data: [{ ...leaf('1', ['p1', 'p2']), size: 230 }, { ...leaf('2', ['p3']), size: 230 }, { ...leaf('3', ['p4']), size: 772 }] },
    width: 1232, height: 700, orientation: 'HORIZONTAL',
  },
  panels: { p1: panel('p1', 'Positions by account'), p2: panel('p2', 'Working orders'), p3: panel('p3', 'Trade fills today'), p4: panel('p4', 'Orders D') },
  activeGroup: '1',
}

describe('docking', () => {
  it.each(LOOKS)('a narrow group shows every tab title, shortened, with maximise and close only, %s %s', async (language, theme) => {
    const page = await open('/main', MAIN_WINDOW, { ...signedIn({ language, theme }), layouts: { dashboard: narrowGroups } })
    await page.waitForSelector('[data-panel-id="p4"]')
    const groups = () => page.$$eval('.dv-groupview', (all) =>
      all.map((g) => {
        const header = g.querySelector('.dv-tabs-and-actions-container')!.getBoundingClientRect()
        const labels = [...g.querySelectorAll<HTMLElement>('.editable-tab__label')].map((l) => l.getBoundingClientRect())
        const shown = (e: Element) => getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0
        return {
          width: g.getBoundingClientRect().width,
          labelsInside: labels.every((l) => l.width >= 16 && l.left >= header.left - 1 && l.right <= header.right + 1),
          overflowMenu: [...g.querySelectorAll('.dv-tabs-overflow-dropdown-default')].some(shown),
          buttons: [...g.querySelectorAll('.dock-icon-button')].filter(shown).map((b) => b.getAttribute('data-test')),
        }
      }),
    )
    // the dock settles its groups' widths over a few frames
    const narrow = expect.objectContaining({ labelsInside: true, overflowMenu: false, buttons: ['maximize-group', 'close-group'] })
    await expect
      .poll(() => groups().then(([first, second, wide]) => [first.width < 260, first, second, wide.buttons.length]))
      .toEqual([true, narrow, narrow, 5])
    await shoot(page, `narrow-groups-${language}-${theme}`)
  }, WINDOW_TEST_MS)

  it('a header button shows a hint of the page, gone while the menu it opened is up', async () => {
    const page = await openMain()
    const button = '[data-test="add-group"]'
    expect(await page.$$eval('.dock-icon-button[title]', (b) => b.length)).toBe(0)
    const hint = () => page.$eval(button, (b) => getComputedStyle(b, '::after').visibility)
    await page.hover(button)
    await expect.poll(hint).toBe('visible')
    await page.click(button)
    await page.waitForSelector('.n-dropdown-menu')
    await expect.poll(hint).toBe('hidden')
    await shoot(page, 'add-group-menu')
  }, WINDOW_TEST_MS)
})

const LOGIN_WINDOW = { width: 420, height: 560 }
const REFUSALS = {
  unreachable: {
    errorCode: 'ZELK1201', errorKey: 'ZELK1201', errorAction: null,
    errorMsg: 'failed to download ZELK bootstrap certificate from https://127.0.0.1:8080/tls/certificate: Connection refused',
    errorFields: [{ key: 'server', value: 'https://127.0.0.1:8080' }, { key: 'detail', value: 'Connection refused' }],
  },
  'certificate-replaced': {
    errorCode: 'ZELK1205', errorKey: 'ZELK1205', errorAction: null,
    errorMsg: 'ZELK server certificate pin mismatch. Expected pinned SHA-256 aa, got bb. The IP endpoint pin must refresh …',
    errorFields: [
      { key: 'expected', value: '3f1c9a0e5b7d2c4f8a6e1b3d5c7f9e0a2b4c6d8e0f1a3b5c7d9e1f3a5b7c9d1e' },
      { key: 'presented', value: '9b2d4f6a8c0e1a3c5e7b9d1f3a5c7e9b0d2f4a6c8e0b1d3f5a7c9e1b3d5f7a9c' },
      { key: 'path', value: '/home/ann/.vozira-kelvo/zelk_tls/https___127_0_0_1_8443.cer' },
    ],
  },
}

describe('sign-in refusals', () => {
  it.each(LOOKS)('an unreachable server and a replaced certificate read as a trader\'s message, %s %s', async (language, theme) => {
    for (const [name, refusal] of Object.entries(REFUSALS)) {
      const page = await open('/login', LOGIN_WINDOW, { settings: { language, theme } })
      await page.waitForSelector('#login-submit')
      await page.fill('#login-username', 'demo')
      await page.fill('#login-password', 'secret')
      await page.click('#login-submit')
      await page.waitForFunction(() => typeof (window as any).__finishLogin === 'function')
      await page.evaluate((error) => (window as any).__finishLogin(error), refusal)
      await expect.poll(() => page.textContent('[data-test="login-error"]')).not.toBe('')
      expect(await page.textContent('[data-test="login-error"]')).not.toMatch(/ZELK|bootstrap|pin mismatch/)
      await shoot(page, `login-${name}-${language}-${theme}`)
      await page.close()
    }
  }, WINDOW_TEST_MS)
})
