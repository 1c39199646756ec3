import { describe, expect, it } from 'vitest'
import { installFakeBridge, serveBuiltPages, useSiteAndBrowser } from './harness'

const run = useSiteAndBrowser(serveBuiltPages)

describe('production build', () => {
  it('runs against the desktop bridge', async () => {
    const page = await run.browser.newPage()
    await installFakeBridge(page)
    await page.goto(run.site.url('/'))
    // The footer's version comes from the shell's application interface.
    await expect.poll(() => page.textContent('[data-test="version-badge"]')).toContain('v0.2.16')
  })

  it('holds neither the mock shell nor its setup hook', () => {
    expect(run.site.modules.some((id) => id.endsWith('/src/main.ts'))).toBe(true)
    expect(run.site.modules.filter((id) => id.includes('/src/shell/'))).not.toContainEqual(expect.stringContaining('mock'))
    for (const text of run.site.builtTexts()) {
      expect(text).not.toContain('__KELVO_MOCK_SETUP__')
      expect(text).not.toContain('createMockShell')
    }
  })
})
