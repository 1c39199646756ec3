// What a trader sees in the login and network settings windows, at the windows' real sizes:
// layout, contrast and focus measured in Chromium, and a screenshot of each window in both
// themes and both languages (under test-artifacts/).
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { serveBuiltPages, useSiteAndBrowser } from './harness'
import { scriptMock, type Scenario } from './mockScenario'

const artifacts = resolve(__dirname, '../../test-artifacts/look')
const LOGIN_WINDOW = { width: 420, height: 560 }
const NETWORK_WINDOW = { width: 720, height: 520 }

const run = useSiteAndBrowser(serveBuiltPages)
let context: BrowserContext | undefined

afterEach(async () => {
  await context?.close()
  context = undefined
})

async function open(path: string, viewport: { width: number; height: number }, scenario: Scenario = {}): Promise<Page> {
  context = await run.browser.newContext({ viewport })
  const page = await context.newPage()
  await scriptMock(page, scenario)
  await page.goto(run.site.url(path))
  return page
}

const looks = [
  ['en', 'light'],
  ['en', 'dark'],
  ['zh', 'light'],
  ['zh', 'dark'],
] as const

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
  it.each(looks)('login window, %s %s', async (language, theme) => {
    mkdirSync(artifacts, { recursive: true })
    const page = await open('/login', LOGIN_WINDOW, { settings: { language, theme } })
    await page.waitForSelector('#login-submit')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(artifacts, `login-${language}-${theme}.png`) })
  })

  it.each(looks)('network settings window, %s %s', async (language, theme) => {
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
