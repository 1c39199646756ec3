import { afterAll, beforeAll, expect, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchChromium, serveBuiltPages, type Site } from './harness'

let site: Site
let browser: Browser
beforeAll(async () => {
  site = await serveBuiltPages()
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
  await site?.close()
})

it('a built page runs against the mock shell in a plain browser', async () => {
  const page = await browser.newPage()
  await page.goto(site.url('/'))
  await expect.poll(() => page.textContent('main')).toContain('Vozira Kelvo Zelk')
})
