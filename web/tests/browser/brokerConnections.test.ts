// The broker-connection card of the main window as a trader uses it: in both themes and
// languages, and with the keyboard alone, against a scripted desktop that keeps the list.
// Screenshots go to test-artifacts/broker-connections/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import type { BrokerConnectionRecord } from '@/api/types'
import { commandCalls, LOOKS, useScriptedWindows } from './mockScenario'
import { brokerConnectionRecord } from '../brokerConnectionRecord'

const screens = resolve(__dirname, '../../test-artifacts/broker-connections')
const MAIN_WINDOW = { width: 1280, height: 900 }
const MENU_LABEL = { en: 'Broker Connections', zh: '经纪商连接' } as const

const { open } = useScriptedWindows()

const record = (over: Partial<BrokerConnectionRecord>): BrokerConnectionRecord =>
  brokerConnectionRecord({ broker_username: 'ann.trader', ...over })

const SAVED = [
  record({
    connection_id: 'cqg-hong-kong-desk',
    display_name: 'CQG 香港交易台',
    status: 'connected',
    enabled: true,
    rtt_ms: 14,
    discovered_accounts: ['HK-100234', 'HK-100235', 'HK-100236'],
  }),
  record({
    connection_id: 'cqg-chicago-night-desk-with-a-long-name',
    display_name: 'Chicago night desk for the agricultural spread book',
    broker_username: 'night.desk',
    environment: 'production',
    api_endpoint: { ip: 'api.broker.example', port: 8443 },
    status: 'failed',
    last_error: '[AU0106] The broker refused the login: the user name or the password is not valid for this environment.',
  }),
  record({ connection_id: 'cqg-london', display_name: 'London', credentials_ready: false, status: 'disconnected' }),
]

/** A desktop that keeps the connection list the way the program answers it. */
async function scriptDesktop(page: Page, saved: BrokerConnectionRecord[]): Promise<void> {
  await page.evaluate(({ initial, created }) => {
    const mock = (window as any).__mock
    let list: any[] = initial
    const find = (id: string) => list.find((r) => r.connection_id === id)
    const put = (r: any) => {
      list = [...list.filter((x) => x.connection_id !== r.connection_id), r]
      return r
    }
    mock.handle('list_broker_connections', () => list)
    mock.handle('create_broker_connection', ({ req }: any) =>
      put({
        ...created,
        connection_id: `cqg-${req.display_name.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`,
        adapter_kind: req.adapter_kind,
        display_name: req.display_name,
        broker_username: req.broker_username,
        api_endpoint: req.api_endpoint ?? null,
        environment: req.environment,
      }),
    )
    mock.handle('save_broker_connection_password', ({ req }: any) => put({ ...find(req.connection_id), credentials_ready: true, last_error: null }))
    mock.handle('connect_broker_connection', ({ req }: any) =>
      put({ ...find(req.connection_id), status: 'connected', enabled: true, rtt_ms: 9, discovered_accounts: ['TRD-1'] }),
    )
    mock.handle('disconnect_broker_connection', ({ req }: any) =>
      put({ ...find(req.connection_id), status: 'disconnected', enabled: false, rtt_ms: null, discovered_accounts: [] }),
    )
    mock.handle('remove_broker_connection', ({ req }: any) => {
      list = list.filter((r) => r.connection_id !== req.connection_id)
      return 'success'
    })
    mock.handle('get_broker_connection_products', () => Array.from({ length: 42 }, () => ({})))
  }, { initial: saved, created: brokerConnectionRecord() })
}

/** A signed-in main window of mode vj showing the broker-connection card. */
async function openCard(settings: { language?: 'en' | 'zh'; theme?: string }, saved = SAVED): Promise<Page> {
  const page = await open('/main', MAIN_WINDOW, {
    label: 'main',
    mode: 'vj',
    session: { username: 'ann', token: 't' },
    settings,
    workspaceStore: { workspaces: ['default'], active: 'default' },
  })
  await page.waitForFunction(() => '__mock' in window)
  await scriptDesktop(page, saved)
  await page.hover('[data-test="sidebar-menu"]')
  await page.click(`[data-test="sidebar-menu"] .n-menu-item-content:has-text("${MENU_LABEL[settings.language ?? 'en']}")`)
  await page.waitForSelector('[data-test="broker-connections"]')
  await page.mouse.move(MAIN_WINDOW.width - 10, MAIN_WINDOW.height - 10)
  return page
}

const activeTest = (page: Page) => page.evaluate(() => document.activeElement?.closest('[data-test]')?.getAttribute('data-test'))
const focusRing = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement
    const style = getComputedStyle(el)
    return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0
  })
/** Where the keyboard is and whether it wears a ring there. */
const focusOn = async (page: Page) => [await activeTest(page), await focusRing(page)]

describe('broker-connection card', () => {
  it.each(LOOKS)('%s %s: texts from the catalogue, every row whole, nothing clipped', async (language, theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openCard({ language, theme })
    await expect.poll(() => page.evaluate(() => document.documentElement.className)).toBe(theme)
    await expect.poll(() => page.locator('.broker-row').count()).toBe(3)
    const zh = language === 'zh'
    expect(await page.textContent('[data-test="broker-connections"] .n-card-header')).toContain(MENU_LABEL[language])
    expect(await page.textContent('[data-test="broker-add"]')).toContain(zh ? '添加连接' : 'Add Connection')
    const statuses = () => page.$$eval('[data-test="broker-status"]', (els) => els.map((el) => el.textContent?.trim()))
    await expect.poll(statuses).toEqual(zh ? ['失败', '已连接', '已断开'] : ['Failed', 'Connected', 'Disconnected'])
    await expect.poll(() => page.inputValue('[data-test="broker-row-cqg-hong-kong-desk"] [data-test="broker-row-password"] input')).toBe('********')
    const clipped = await page.$$eval('[data-test="broker-connections"] *', (els) =>
      els.filter((el) => el.scrollWidth > el.clientWidth + 1 && ['hidden', 'clip'].includes(getComputedStyle(el).overflowX)).map((el) => el.className),
    )
    expect(clipped).toEqual([])
    const rowsInside = await page.$$eval('.broker-row', (rows) => {
      const card = document.querySelector('[data-test="broker-connections"]')!.getBoundingClientRect()
      return rows.every((row) => row.getBoundingClientRect().right <= card.right + 0.5)
    })
    expect(rowsInside).toBe(true)
    await page.click('[data-test="broker-row-cqg-hong-kong-desk"] [data-test="broker-load-products"]')
    await expect.poll(() => page.textContent('[data-test="broker-row-cqg-hong-kong-desk"]')).toContain(zh ? '产品 42' : 'Products 42')
    await page.mouse.move(MAIN_WINDOW.width - 10, MAIN_WINDOW.height - 10)
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(screens, `broker-connections-${language}-${theme}.png`), fullPage: true })
  })

  it.each(['light', 'dark'] as const)('works with the keyboard alone, %s', async (theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openCard({ theme }, [])
    await expect.poll(() => page.textContent('[data-test="broker-empty"]')).toBe('No broker connections configured yet.')

    await page.getByLabel('Environment', { exact: true }).focus()
    await page.keyboard.press('Enter')
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="broker-environment"]')).toContain('Production')
    await page.keyboard.press('Tab')
    await expect.poll(() => activeTest(page)).toBe('broker-displayName')
    await page.keyboard.type('  Tokyo ')
    await page.keyboard.press('Tab')
    await page.keyboard.type('tk.trader')
    await page.keyboard.press('Tab')
    await page.keyboard.type('first-secret')
    await page.keyboard.press('Tab')
    await expect.poll(() => activeTest(page)).toBe('broker-apiHost')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Control+A')
    await page.keyboard.type('8443')
    await page.keyboard.press('Tab')
    await expect.poll(() => focusOn(page)).toEqual(['broker-add', true])
    await page.keyboard.press('Enter')
    await expect.poll(() => commandCalls(page, 'create_broker_connection')).toEqual([
      {
        req: {
          adapter_kind: 'cqg',
          display_name: 'Tokyo',
          broker_username: 'tk.trader',
          broker_password: 'first-secret',
          api_endpoint: { ip: 'demoapi.cqg.com', port: 8443 },
          environment: 'production',
        },
      },
    ])
    await page.waitForSelector('[data-test="broker-row-cqg-tokyo"]')
    await expect.poll(() => page.inputValue('[data-test="broker-brokerPassword"] input')).toBe('')

    // The row's password field: the mask goes on focus, a new password is saved with Enter.
    const rowPassword = '[data-test="broker-row-cqg-tokyo"] [data-test="broker-row-password"] input'
    await expect.poll(() => page.inputValue(rowPassword)).toBe('********')
    await page.keyboard.press('Tab')
    await expect.poll(() => activeTest(page)).toBe('broker-row-password')
    await expect.poll(() => page.inputValue(rowPassword)).toBe('')
    await page.keyboard.type(' second-secret ')
    await page.keyboard.press('Enter')
    await expect.poll(() => commandCalls(page, 'save_broker_connection_password')).toEqual([
      { req: { connection_id: 'cqg-tokyo', broker_password: 'second-secret' } },
    ])
    await expect.poll(() => page.inputValue(rowPassword)).toBe('********')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Tab')
    await expect.poll(() => focusOn(page)).toEqual(['broker-connect', true])
    await page.keyboard.press('Enter')
    await page.waitForSelector('.n-notification:has-text("Tokyo connected successfully.")')
    await page.waitForSelector('[data-test="broker-row-cqg-tokyo"] [data-test="broker-disconnect"]')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(screens, `broker-connections-en-${theme}-keyboard.png`), fullPage: true })

    await page.keyboard.press('Shift+Tab')
    await expect.poll(() => activeTest(page)).toBe('broker-load-products')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="broker-row-cqg-tokyo"]')).toContain('Products 42')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('[data-test="broker-row-cqg-tokyo"] [data-test="broker-connect"]').count()).toBe(1)
    await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="broker-empty"]')).toBe('No broker connections configured yet.')
  })
})
