import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { beforeEach, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { serveBuiltPages, useSiteAndBrowser } from './harness'
import { commandCalls, emit, scriptMock, type Scenario } from './mockScenario'

const artifacts = resolve(__dirname, '../../test-artifacts')

const run = useSiteAndBrowser(serveBuiltPages)
let context: BrowserContext

beforeEach(async () => {
  await context?.close()
  context = await run.browser.newContext({ viewport: { width: 900, height: 640 } })
})

async function open(path: string, scenario: Scenario = {}): Promise<Page> {
  const page = await context.newPage()
  await scriptMock(page, scenario)
  await page.goto(run.site.url(path))
  return page
}

const pathOf = (page: Page) => new URL(page.url()).pathname

describe('route guard', () => {
  it.each([
    ['/', null, '/login'],
    ['/main', null, '/login'],
    ['/network-settings', null, '/network-settings'],
    ['/popup', null, '/popup'],
    ['/', { username: 'ann', token: 't' }, '/main'],
    ['/login', { username: 'ann', token: 't' }, '/main'],
  ] as const)('%s with session %j lands on %s', async (path, session, landing) => {
    const page = await open(path, { session, label: 'main' })
    await expect.poll(() => pathOf(page)).toBe(landing)
    await page.waitForSelector(`.window-root[data-window-type]`)
  })
})

describe('early theme', () => {
  it.each([
    ['/login', undefined, 'light'],
    ['/login?theme=dark', undefined, 'dark'],
    ['/login?theme=light', { theme: 'dark' }, 'dark'],
  ])('%s with injected settings %j starts %s', async (path, settings, theme) => {
    const page = await open(path, { settings })
    expect(await page.evaluate(() => document.documentElement.className)).toBe(theme)
  })

  const colours = (page: Page, selector: string) =>
    page.$eval(selector, (e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color])

  it.each([
    ['dark', ['rgb(18, 18, 18)', 'rgb(238, 238, 238)'], 'rgb(16, 16, 20)'],
    ['light', ['rgb(255, 255, 255)', 'rgb(0, 0, 0)'], 'rgb(255, 255, 255)'],
  ])('%s: the head colours the page before any module runs; the mounted body paints the kit colour', async (theme, early, body) => {
    const page = await context.newPage()
    await scriptMock(page, { settings: { theme } })
    await page.route(/\/assets\/.*\.js$/, (route) => route.abort())
    await page.goto(run.site.url('/login'))
    expect(await colours(page, 'html')).toEqual(early)
    expect((await colours(page, 'body'))[0]).toBe('rgba(0, 0, 0, 0)')

    const mounted = await open('/login', { settings: { theme } })
    await mounted.waitForSelector('.window-root[data-window-type]')
    await expect.poll(async () => (await colours(mounted, 'body'))[0]).toBe(body)
  })
})

describe('main window start', () => {
  // An empty catalogue is the hard case: a screen that took "no products" for "not loaded"
  // asked again after the window's own load.
  it('asks for the product snapshot once, an empty one included', async () => {
    const page = await open('/main', {
      label: 'main',
      session: { username: 'ann', token: 't' },
      bootstrap: { label: 'main', workspaceId: 'default' },
      workspaceStore: { workspaces: ['default'], active: 'default' },
      answers: {
        get_metadata_snapshot: { products: [], revision: 1, loading_complete: true, enum_mappings: {} },
        md_price_decimals_snapshot: {},
      },
    })
    await page.waitForSelector('[data-test="watchlist-panel"] .ag-root')
    const cmds = (): Promise<string[]> => page.evaluate(() => (window as any).__mock.calls.map((c: any) => c.cmd))
    // The window asks once it is shown and its session is confirmed.
    await expect
      .poll(async () => {
        const all = await cmds()
        return all.indexOf('get_session', all.indexOf('show_window_by_label')) > 0 && all.includes('get_metadata_snapshot')
      })
      .toBe(true)
    await page.waitForTimeout(500)
    expect((await cmds()).filter((c) => c === 'get_metadata_snapshot')).toHaveLength(1)
  })
})

describe('login screen', () => {
  const fill = async (page: Page, user: string, password: string) => {
    await page.fill('#login-username', user)
    await page.fill('#login-password', password)
  }
  const stage = (page: Page) => page.textContent('[data-test="login-stage"]')

  it('refuses empty fields without calling login', async () => {
    const page = await open('/login')
    await page.waitForSelector('#login-submit')
    await page.click('#login-submit')
    await expect.poll(() => page.textContent('.login-view')).toContain('Username is required')
    await expect.poll(() => page.textContent('.login-view')).toContain('Password is required')
    expect(await commandCalls(page, 'login')).toEqual([])
  })

  it('zelk: shows both stages, sends the fields as typed and shows a refused login in the form', async () => {
    const page = await open('/login', { mode: 'zelk' })
    await page.waitForSelector('[data-test="login-env-production"]')
    await fill(page, '  ann ', 'pw ')
    await page.click('#login-submit')
    await expect.poll(() => stage(page)).toBe('Stage 1 of 2: starting Zelk adapter instance...')
    await emit(page, 'frontend:auth:login-startup', { kind: 'login-startup-status-update', status: { stage: 'adapter_ready' } })
    expect(await stage(page)).toBe('Stage 1 of 2: starting Zelk adapter instance...')
    await emit(page, 'frontend:auth:login-startup', { kind: 'login-startup-status-update', status: { stage: 'session_authenticating' } })
    await expect.poll(() => stage(page)).toBe('Stage 2 of 2: authenticating Zelk session...')
    await page.click('#login-submit', { force: true })
    expect(await commandCalls(page, 'login')).toEqual([
      { request: { username: '  ann ', password: 'pw ', remember_credentials: false } },
    ])
    await page.evaluate(() =>
      (window as any).__finishLogin({
        errorCode: 'ZELK0001',
        errorMsg: 'login refused',
        errorAction: 'retry',
        errorKey: 'ZELK0001.userLoginFailed',
        errorFields: [],
      }),
    )
    await expect.poll(() => page.textContent('[data-test="login-error"]')).toBe('Incorrect username or password. (Retry)')
    await expect.poll(() => page.isVisible('[data-test="login-stage"]')).toBe(false)
    expect(await page.inputValue('#login-username')).toBe('  ann ')
  })

  it('vj: names the connections being connected and offers the sign-up dialog instead of network settings', async () => {
    const page = await open('/login', { mode: 'vj' })
    await page.waitForSelector('[data-test="login-create-account"]')
    expect(await page.isVisible('[data-test="network-settings"]')).toBe(false)
    await fill(page, 'ann', 'pw')
    await page.click('#login-submit')
    await expect.poll(() => stage(page)).toBe('Stage 1 of 2: starting Ostrel instance...')
    await emit(page, 'frontend:auth:login-startup', {
      kind: 'login-startup-status-update',
      status: { stage: 'connections_connecting', connecting_connection_names: ['A', 'B'] },
    })
    await expect.poll(() => stage(page)).toBe('Stage 2 of 2: connecting saved broker connections... A, B')
    await page.evaluate(() => (window as any).__finishLogin())
    await expect.poll(() => page.isVisible('[data-test="login-stage"]')).toBe(false)
  })

  it('fills the remembered user, clears the password for an unknown name and loads a chosen one', async () => {
    const page = await open('/login', {
      recentUsernames: ['ann', 'bob'],
      preferences: {
        ann: { username: 'ann', password: 'ann-pw', remember_credentials: true },
        bob: { username: 'bob', password: 'bob-pw', remember_credentials: true },
      },
    })
    await expect.poll(() => page.inputValue('#login-username')).toBe('ann')
    await expect.poll(() => page.inputValue('#login-password')).toBe('ann-pw')
    expect(await commandCalls(page, 'get_login_preferences')).toEqual([{}])
    await page.fill('#login-username', 'bo')
    await expect.poll(() => page.inputValue('#login-password')).toBe('')
    await page.fill('#login-username', 'bob')
    await expect.poll(() => page.inputValue('#login-password')).toBe('bob-pw')
    expect(await commandCalls(page, 'get_login_preferences')).toEqual([{}, { username: 'bob' }])
  })
})

describe('network settings grid', () => {
  const settings = {
    appEnv: 'production',
    network: {
      production: { trade: [{ ip: '10.0.0.1', port: 7000 }], marketData: [{ ip: '10.0.0.2', port: 7001 }] },
      demo: { trade: [{ ip: 'demo', port: 11100 }], marketData: [{ ip: 'demo', port: 11100 }] },
    },
  }
  const portCell = '[data-test="network-grid-trade"] .ag-row .ag-cell[col-id="port"]'
  const savedTrade = async (page: Page) => {
    const calls = await commandCalls(page, 'update_app_settings')
    return calls.at(-1)?.req.network.production.trade
  }

  async function typePort(page: Page, text: string) {
    await page.dblclick(portCell)
    await page.keyboard.press('ControlOrMeta+A')
    await page.keyboard.type(text)
    await page.keyboard.press('Enter')
  }

  it.each([
    ['70000', 65535, '65535'],
    ['abc', 0, ''],
    ['-5', 0, ''],
  ])('a port typed as %s is saved as %s and shown as "%s"', async (typed, saved, shown) => {
    const page = await open('/network-settings', { label: 'network-settings-window', settings })
    await page.waitForSelector(portCell)
    await typePort(page, typed)
    await expect.poll(() => savedTrade(page)).toEqual([{ ip: '10.0.0.1', port: saved }])
    await expect.poll(() => page.textContent(portCell)).toBe(shown)
  })

  it('deleting the only row leaves one blank row and saves an empty endpoint', async () => {
    const page = await open('/network-settings', { label: 'network-settings-window', settings })
    await page.waitForSelector(portCell)
    await page.click('[data-test="network-delete-trade"]')
    await expect.poll(() => savedTrade(page)).toEqual([{ ip: '', port: 0 }])
    await expect.poll(() => page.locator('[data-test="network-grid-trade"] .ag-row').count()).toBe(1)
    await expect.poll(() => page.textContent(portCell)).toBe('')
  })
})

describe('cross-window sync', () => {
  it('a theme change in one page reaches the other without a second change_theme call', async () => {
    const first = await open('/login')
    const second = await open('/login')
    for (const page of [first, second]) await page.waitForSelector('[data-test="theme-toggle"]')
    const toggleName = (page: Page) => page.getAttribute('[data-test="theme-toggle"]', 'aria-label')
    expect(await toggleName(second)).toBe('Switch to the dark theme')
    await first.click('[data-test="theme-toggle"]')
    await expect.poll(() => toggleName(second)).toBe('Switch to the light theme')
    await expect.poll(() => commandCalls(first, 'change_theme')).toEqual([{ req: { new_theme: 'dark' } }])
    expect(await commandCalls(second, 'change_theme')).toEqual([])
  })

  it('a language change in one page reaches the other', async () => {
    const first = await open('/login')
    const second = await open('/login')
    await second.waitForSelector('#login-submit')
    await first.click('[data-test="language-menu"]')
    await first.click('.n-dropdown-option:has-text("CN")')
    await expect.poll(() => second.textContent('#login-submit')).toContain('登录')
    expect(await commandCalls(second, 'change_language')).toEqual([])
  })
})

describe('login screen screenshots', () => {
  it.each([
    ['en', 'light'],
    ['en', 'dark'],
    ['zh', 'light'],
    ['zh', 'dark'],
  ])('%s %s', async (language, theme) => {
    mkdirSync(artifacts, { recursive: true })
    const page = await open('/login', { settings: { language, theme } })
    await page.waitForSelector('#login-submit')
    await expect.poll(() => page.evaluate(() => document.documentElement.className)).toBe(theme)
    await expect.poll(() => page.textContent('#login-submit')).toContain(language === 'zh' ? '登录' : 'Log In')
    await page.screenshot({ path: resolve(artifacts, `login-${language}-${theme}.png`) })
  })
})
