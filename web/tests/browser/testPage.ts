// One test page, opened once for a whole test file: serves the sources, starts Chromium,
// loads the page and waits until it has set its window global.
import { afterAll, beforeAll } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchChromium, serveSourcePages, sourcePageLoadTimeout, type Site } from './harness'

export function useTestPage(path: string, readyGlobal: string, viewport?: { width: number; height: number }): () => Page {
  let site: Site
  let browser: Browser
  let page: Page
  beforeAll(async () => {
    site = await serveSourcePages()
    browser = await launchChromium()
    page = await browser.newPage(viewport ? { viewport } : {})
    page.setDefaultNavigationTimeout(sourcePageLoadTimeout)
    await page.goto(site.url(path))
    await page.waitForFunction((name) => name in window, readyGlobal)
  })
  afterAll(async () => {
    await browser?.close()
    await site?.close()
  })
  return () => page
}
