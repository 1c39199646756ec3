// What a trader meets in the main window, in both themes and languages: the broker link's
// state and notices, keyboard reach, and contrast. Screenshots go under test-artifacts/screens/.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { emit, LOOKS, useScriptedWindows, type Scenario } from './mockScenario'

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
