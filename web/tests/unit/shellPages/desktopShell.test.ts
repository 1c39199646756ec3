import { afterEach, describe, expect, it, vi } from 'vitest'
import type { KelvoShellGlobal } from '@/shell/types'

// A page inside the desktop program: fresh page modules over the native adapter, as the entry
// installs it when the bridge global is there.
async function loadInsideShell(invoke: KelvoShellGlobal['invoke'], label: string | null = 'login') {
  vi.resetModules()
  const bridge: KelvoShellGlobal = {
    metadata: { currentWindow: { label } },
    invoke,
    plugin: async () => null,
    listen: async () => () => undefined,
    started: Promise.resolve(),
  }
  const { nativeShell } = await import('@/shell/native')
  ;(await import('@/shell')).installShell(nativeShell(bridge))
  const page = await import('@/api/page')
  const setup = await import('@/app/setup')
  return { page, setup }
}

afterEach(() => {
  delete window.__APP_SETTINGS__
  vi.restoreAllMocks()
})

// Each test loads the page's start-up modules afresh, the whole component kit among them: the
// first load transforms all of it, which takes over 30 s while the test command's other suites
// and builds keep every core busy.
describe('start-up inside the desktop shell', { timeout: 90_000 }, () => {
  it('overlays the injected settings with the refreshed ones before anything reads them', async () => {
    window.__APP_SETTINGS__ = Object.freeze({ theme: 'light', language: 'en', uiScale: 100 })
    const { setup, page } = await loadInsideShell(async (cmd) => (cmd === 'get_app_settings' ? { result: { theme: 'dark', uiDensity: 'compact' } } : { result: null }))
    expect(page.isDesktopShell()).toBe(true)
    await setup.ensureAppSettingsBootstrap()
    expect(window.__APP_SETTINGS__).toEqual({ theme: 'dark', language: 'en', uiScale: 100, uiDensity: 'compact' })
    expect(document.documentElement.getAttribute('data-ui-density')).toBe('compact')
  })

  it('keeps the injected settings when the refresh fails, with a warning', async () => {
    const injected = Object.freeze({ theme: 'dark' })
    window.__APP_SETTINGS__ = injected
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const { setup } = await loadInsideShell(async () => Promise.reject({ errorCode: 'X', errorMsg: 'down', errorFields: [] }))
    await setup.ensureAppSettingsBootstrap()
    expect(window.__APP_SETTINGS__).toBe(injected)
    expect(warn.mock.calls[0][0]).toBe('[settings/bootstrap] Failed to hydrate app settings before mount.')
  })

  it('names the window "main" only when the shell reports no label', async () => {
    const invoke = async () => ({ result: null })
    expect((await loadInsideShell(invoke, 'network-settings-window')).page.getWindowLabel()).toBe('network-settings-window')
    expect((await loadInsideShell(invoke, null)).page.getWindowLabel()).toBe('main')
  })
})
