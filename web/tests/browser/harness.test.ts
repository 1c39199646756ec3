import { expect, it } from 'vitest'
import { serveBuiltPages, useSiteAndBrowser } from './harness'

const run = useSiteAndBrowser(serveBuiltPages)

it('a built page runs against the mock shell in a plain browser', async () => {
  const page = await run.browser.newPage()
  await page.goto(run.site.url('/'))
  // The footer's version comes from the shell's application interface.
  await expect.poll(() => page.textContent('[data-test="version-badge"]')).toContain('v0.2.16')
})
