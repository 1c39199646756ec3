// What a trader sees in the login and network settings windows, at the windows' real sizes:
// layout, contrast and focus measured in Chromium, and a screenshot of each window in both
// themes and both languages (under test-artifacts/).
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { commandCalls, emit, LOOKS, useScriptedWindows } from './mockScenario'
import { contrastIn } from './contrast'

const artifacts = resolve(__dirname, '../../test-artifacts/look')
const LOGIN_WINDOW = { width: 420, height: 560 }
const NETWORK_WINDOW = { width: 720, height: 520 }

const { run, open } = useScriptedWindows()

const networkSettings = {
  appEnv: 'production',
  network: {
    production: {
      trade: [
        { ip: '10.0.0.1', port: 7000 },
        { ip: '10.0.0.2', port: 7002 },
      ],
      marketData: [{ ip: '10.0.0.3', port: 7001 }],
    },
    demo: { trade: [{ ip: 'demo', port: 11100 }], marketData: [{ ip: 'demo', port: 11100 }] },
  },
}

describe('screenshots', () => {
  it.each(LOOKS)('login window, %s %s', async (language, theme) => {
    mkdirSync(artifacts, { recursive: true })
    const page = await open('/login', LOGIN_WINDOW, { settings: { language, theme } })
    await page.waitForSelector('#login-submit')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(artifacts, `login-${language}-${theme}.png`) })
  })

  it.each(LOOKS)('login window with the remembered users open, %s %s', async (language, theme) => {
    mkdirSync(artifacts, { recursive: true })
    const page = await open('/login', LOGIN_WINDOW, {
      mode: 'vj',
      settings: { language, theme },
      recentUsernames: ['ann', 'bob'],
      preferences: { ann: { username: 'ann', password: 'ann-pw', remember_credentials: true } },
    })
    await expect.poll(() => page.inputValue('#login-username')).toBe('ann')
    await page.focus('#login-username')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(artifacts, `login-vj-menu-${language}-${theme}.png`) })
  })

  it.each(LOOKS)('network settings window, %s %s', async (language, theme) => {
    mkdirSync(artifacts, { recursive: true })
    const page = await open('/network-settings', NETWORK_WINDOW, {
      label: 'network-settings-window',
      settings: { language, theme, ...networkSettings },
    })
    await page.waitForSelector('[data-test="network-grid-trade"] .ag-row')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(artifacts, `network-${language}-${theme}.png`) })
  })
})

type Box = { x: number; y: number; width: number; height: number }
const boxOf = async (page: Page, selector: string): Promise<Box> => {
  const box = await page.locator(selector).first().boundingBox()
  if (!box) throw new Error(`${selector} is not shown`)
  return box
}
const inside = (inner: Box, outer: Box) =>
  inner.x >= outer.x - 0.5 &&
  inner.y >= outer.y - 0.5 &&
  inner.x + inner.width <= outer.x + outer.width + 0.5 &&
  inner.y + inner.height <= outer.y + outer.height + 0.5
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
const WINDOW_BOX = (size: { width: number; height: number }): Box => ({ x: 0, y: 0, ...size })

describe('login window', () => {
  it.each(['light', 'dark'])('%s: form errors and placeholders reach 4.5:1', async (theme) => {
    const page = await open('/login', LOGIN_WINDOW, { settings: { theme } })
    await page.waitForSelector('#login-submit')
    expect(await contrastIn(page, '.n-input .n-input__placeholder')).toBeGreaterThanOrEqual(4.5)
    await page.click('#login-submit')
    await page.waitForSelector('.n-form-item-feedback__line')
    // read once it has faded in: the measure counts the line's opacity
    await expect.poll(() => contrastIn(page, '.n-form-item-feedback__line')).toBeGreaterThanOrEqual(4.5)
    await page.fill('#login-username', 'ann')
    await page.fill('#login-password', 'pw')
    await page.click('#login-submit')
    await page.evaluate(() => (window as any).__finishLogin({ errorCode: 'XX0001', errorMsg: 'refused', errorAction: null, errorKey: null, errorFields: [] }))
    await expect.poll(() => page.textContent('[data-test="login-error"]')).toBe('refused')
    expect(await contrastIn(page, '[data-test="login-error"]')).toBeGreaterThanOrEqual(4.5)
  })

  it('dark theme: the focused sign-in button wears a visible ring', async () => {
    const page = await open('/login', LOGIN_WINDOW, { settings: { theme: 'dark' } })
    await page.waitForSelector('#login-submit')
    await page.focus('#login-password')
    for (let i = 0; i < 5 && (await page.evaluate(() => document.activeElement?.id)) !== 'login-submit'; i++) await page.keyboard.press('Tab')
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('login-submit')
    expect(await page.$eval('#login-submit', (e) => [getComputedStyle(e).outlineStyle, parseFloat(getComputedStyle(e).outlineWidth)])).toEqual(['solid', 2])
    expect(await contrastIn(page, '#login-submit', 'outlineColor')).toBeGreaterThanOrEqual(3)
  })

  it('the progress text sits centred under the spinner, in a readable width', async () => {
    const page = await open('/login', LOGIN_WINDOW, { mode: 'zelk' })
    await page.fill('#login-username', 'ann')
    await page.fill('#login-password', 'pw')
    await page.click('#login-submit')
    await page.waitForSelector('[data-test="login-stage"]')
    const spinner = await boxOf(page, '.n-spin')
    const text = await boxOf(page, '[data-test="login-progress"]')
    expect(Math.abs(spinner.x + spinner.width / 2 - (text.x + text.width / 2))).toBeLessThan(2)
    expect(text.width).toBeLessThanOrEqual(280)
    expect(await page.$eval('[data-test="login-stage"]', (e) => getComputedStyle(e).textAlign)).toBe('center')
    await page.waitForTimeout(200)
    await page.screenshot({ path: resolve(artifacts, 'login-en-light-signing-in.png') })
  })

  it.each(['en', 'zh'])('%s: the sign-up dialog fits the window with its error shown', async (language) => {
    const page = await open('/login', LOGIN_WINDOW, { mode: 'vj', settings: { language } })
    await page.click('[data-test="login-create-account"]')
    await page.waitForSelector('[data-test="sign-up-dialog"]')
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.closest('.n-form-item') !== null)).toBe(true)
    await page.fill('.sign-up-card input >> nth=0', 'Jane')
    await page.click('[data-test="sign-up-get-started"]')
    // refused for the missing e-mail address: the keyboard is put there
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('email')
    await page.waitForSelector('[data-test="sign-up-error"]')
    await page.waitForTimeout(300)
    const dialog = await boxOf(page, '[data-test="sign-up-dialog"]')
    expect(inside(dialog, WINDOW_BOX(LOGIN_WINDOW))).toBe(true)
    for (const part of ['[data-test="sign-up-error"]', '[data-test="sign-up-get-started"]']) {
      expect(inside(await boxOf(page, part), dialog), part).toBe(true)
    }
    expect(await page.$eval('[data-test="sign-up-dialog"]', (e) => e.scrollHeight <= e.clientHeight)).toBe(true)
    await page.screenshot({ path: resolve(artifacts, `sign-up-${language}-error.png`) })
  })

  it('a burst of notifications leaves the form free', async () => {
    const page = await open('/login', LOGIN_WINDOW)
    await page.waitForSelector('#login-submit')
    for (const code of ['TA0001', 'TA0002', 'TA0003']) {
      await emit(page, 'sys:error', {
        kind: 'system-error',
        error: { errorCode: code, errorMsg: 'The event could not be sent.', errorAction: null, errorKey: null, errorFields: [] },
      })
    }
    await page.waitForSelector('.n-notification')
    await page.waitForTimeout(400)
    // One read of every box: a notice lives 6 s, and on a loaded machine one can close
    // between two separate reads.
    const { card, shown } = await page.evaluate(() => {
      const box = (e: Element) => {
        const { x, y, width, height } = e.getBoundingClientRect()
        return { x, y, width, height }
      }
      return { card: box(document.querySelector('.login-card')!), shown: [...document.querySelectorAll('.n-notification')].map(box) }
    })
    expect(shown.length).toBeGreaterThan(0)
    for (const notification of shown) expect(overlaps(notification, card)).toBe(false)
    await page.screenshot({ path: resolve(artifacts, 'login-en-light-notification.png') })
  })

  it.each([100, 120])('UI scale %s: the version tag fits the footer and the badges are icon-sized', async (uiScale) => {
    const page = await open('/login', LOGIN_WINDOW, { settings: { uiScale, uiDensity: 'comfortable' } })
    await page.waitForSelector('[data-test="version-badge"]')
    const footer = await boxOf(page, '.window-footer')
    expect(inside(await boxOf(page, '[data-test="version-badge"]'), footer)).toBe(true)
    expect(inside(footer, WINDOW_BOX(LOGIN_WINDOW))).toBe(true)
    const icon = await boxOf(page, '[data-test="update-badge"] .n-icon')
    expect(icon.height).toBeGreaterThanOrEqual(18 * (uiScale / 100) - 0.5)
  })

  it('UI scale 120: form labels grow with the fields', async () => {
    const page = await open('/login', LOGIN_WINDOW, { settings: { uiScale: 120, uiDensity: 'comfortable' } })
    await page.waitForSelector('#login-submit')
    const size = (selector: string) => page.$eval(selector, (e) => parseFloat(getComputedStyle(e).fontSize))
    expect(await size('.n-form-item-label')).toBeCloseTo(12 * 1.2, 1)
    expect(await size('#login-username')).toBeCloseTo(12 * 1.2, 1)
  })

  it('draws the theme toggle as an icon and names it', async () => {
    const page = await open('/login', LOGIN_WINDOW)
    const toggle = page.locator('[data-test="theme-toggle"]')
    expect(await toggle.getAttribute('aria-label')).toBe('Switch to the dark theme')
    expect((await toggle.locator('svg').boundingBox())?.width).toBeGreaterThan(10)
    expect((await toggle.textContent())?.trim()).toBe('')
  })

  it('Chinese text is drawn with the simplified-Chinese face', async () => {
    const page = await open('/login', LOGIN_WINDOW, { settings: { language: 'zh' } })
    await expect.poll(() => page.textContent('#login-submit')).toContain('登录')
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-CN')
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    const { root } = await cdp.send('DOM.getDocument')
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#login-submit .n-button__content' })
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
    expect(fonts.map((f) => f.familyName)).toEqual(['Noto Sans CJK SC'])
  })

  it('the page icon is served', async () => {
    const page = await open('/login', LOGIN_WINDOW)
    const icon = await page.request.get(run.site.url('/favicon.ico'))
    expect([icon.status(), (await icon.body()).length]).toEqual([200, 4286])
  })
})

describe('main window header', () => {
  it('centres its content and lines the sidebar toggle up with the collapsed sidebar', async () => {
    const page = await open('/main', { width: 1200, height: 800 }, { label: 'main', session: { username: 'ann', token: 't' } })
    await page.waitForSelector('[data-test="sidebar-toggle"]')
    const header = await boxOf(page, '.window-header')
    const centreY = (b: Box) => b.y + b.height / 2
    const centreX = (b: Box) => b.x + b.width / 2
    for (const part of ['[data-test="sidebar-toggle"]', '[data-test="workspace-selector"]', '[data-test="theme-toggle"]']) {
      expect(Math.abs(centreY(await boxOf(page, part)) - centreY(header)), part).toBeLessThan(1.5)
    }
    // the collapsed sidebar is 48 px wide from the window's left edge
    const sidebar = await boxOf(page, '[data-test="sidebar"]')
    expect(sidebar.x).toBe(0)
    expect(Math.abs(centreX(await boxOf(page, '[data-test="sidebar-toggle"]')) - 48 / 2)).toBeLessThan(1.5)
    await page.screenshot({ path: resolve(artifacts, 'main-header.png'), clip: { x: 0, y: 0, width: 1200, height: 200 } })
  })
})

describe('logout confirmation', () => {
  it('keeps the catalogue line break before its question', async () => {
    const page = await open('/main', { width: 1200, height: 800 }, { label: 'main', session: { username: 'ann', token: 't' } })
    await page.click('[data-test="user-menu"]')
    await page.click('.n-dropdown-option:has-text("Logout")')
    const content = page.locator('.n-dialog__content')
    await content.waitFor()
    // the rendered text: a collapsed line break would read "windows. Continue?"
    await expect.poll(() => content.innerText()).toContain('windows.\nContinue?')
  })
})

describe('network settings grid', () => {
  const open720 = (settings: Record<string, unknown> = {}) =>
    open('/network-settings', NETWORK_WINDOW, { label: 'network-settings-window', settings: { ...networkSettings, ...settings } })
  const grid = '[data-test="network-grid-trade"]'
  const rowIds = (page: Page) => page.$$eval(`${grid} .ag-row[row-id]`, (rows) => rows.map((r) => r.getAttribute('row-id')))
  const savedTrade = async (page: Page) => (await commandCalls(page, 'update_app_settings')).at(-1)?.req.network.production.trade

  it('an edit keeps the keyboard on the edited cell and keeps every row', async () => {
    const page = await open720()
    await page.waitForSelector(`${grid} .ag-row`)
    const before = await rowIds(page)
    await page.dblclick(`${grid} .ag-row[row-index="0"] .ag-cell[col-id="port"]`)
    await page.keyboard.press('ControlOrMeta+A')
    await page.keyboard.type('7100')
    await page.keyboard.press('Enter')
    await expect.poll(() => savedTrade(page)).toEqual([
      { ip: '10.0.0.1', port: 7100 },
      { ip: '10.0.0.2', port: 7002 },
    ])
    await page.waitForTimeout(200)
    expect(await rowIds(page)).toEqual(before)
    const focused = () =>
      page.evaluate(() => {
        const cell = document.activeElement?.closest('.ag-cell')
        return [cell?.getAttribute('col-id'), cell?.closest('.ag-row')?.getAttribute('row-index')]
      })
    await expect.poll(focused).toEqual(['port', '0'])
    await page.keyboard.press('ArrowDown')
    await expect.poll(focused).toEqual(['port', '1'])
  })

  async function drag(page: Page, from: string, to: string) {
    const start = await boxOf(page, from)
    const end = await boxOf(page, to)
    await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2)
    await page.mouse.down()
    for (let step = 1; step <= 8; step++) {
      await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2 + ((end.y - start.y + end.height * 0.8) * step) / 8)
    }
    await page.mouse.up()
  }

  it('rows move by their handle only', async () => {
    const page = await open720()
    await page.waitForSelector(`${grid} .ag-row`)
    await drag(page, `${grid} .ag-row[row-index="0"] .ag-cell[col-id="port"]`, `${grid} .ag-row[row-index="1"]`)
    await page.waitForTimeout(200)
    expect(await commandCalls(page, 'update_app_settings')).toEqual([])
    await drag(page, `${grid} .ag-row[row-index="0"] .ag-row-drag`, `${grid} .ag-row[row-index="1"]`)
    await expect.poll(() => savedTrade(page)).toEqual([
      { ip: '10.0.0.2', port: 7002 },
      { ip: '10.0.0.1', port: 7000 },
    ])
  })

  it.each([
    [100, 'comfortable', 24, 12],
    [120, 'compact', 24 * 1.2 * 0.8, 12 * 1.2],
    [80, 'spacious', 24 * 0.8 * 1.1, 12 * 0.8],
  ] as const)('UI scale %s, %s: rows %s px high, text %s px', async (uiScale, uiDensity, rowHeight, fontSize) => {
    const page = await open720({ uiScale, uiDensity })
    await page.waitForSelector(`${grid} .ag-row`)
    const row = await boxOf(page, `${grid} .ag-row[row-index="0"]`)
    expect(Math.abs(row.height - rowHeight)).toBeLessThanOrEqual(1)
    expect(await page.$eval(`${grid} .ag-cell`, (e) => parseFloat(getComputedStyle(e).fontSize))).toBeCloseTo(fontSize, 1)
    const tab = await page.$eval('.n-tabs-tab', (e) => parseFloat(getComputedStyle(e).fontSize))
    expect(tab).toBeCloseTo(13 * (uiScale / 100), 1)
  })
})
