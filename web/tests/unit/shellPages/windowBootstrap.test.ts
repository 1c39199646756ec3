import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// Each import of a fresh module copy is one page load; session storage outlives it, as it
// outlives a reload of the same window.
async function loadPage(injected: unknown) {
  vi.resetModules()
  ;(window as any).__WINDOW_BOOTSTRAP__ = injected
  return import('@/bootstrap/windowBootstrap')
}

const record = { label: 'popup-1', workspaceId: 'A', parentWindow: 'main', dockviewPanels: { k: [] }, panelStateMap: { p: 1 } }

describe('window bootstrap reader', () => {
  beforeEach(() => sessionStorage.clear())
  afterEach(() => vi.restoreAllMocks())

  it('serves each consumer once, normalised, and removes the global', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    const page = await loadPage(record)
    const first = await page.awaitWindowBootstrap('layout:popup-1:k')
    expect(first).toEqual({
      label: 'popup-1',
      workspaceId: 'A',
      parentWindow: 'main',
      dockviewLayouts: null,
      dockviewPanels: { k: [] },
      panelStateMap: { p: 1 },
      windowShellLayout: null,
    })
    expect(await page.awaitWindowBootstrap('panel-state/hydration')).toEqual(first)
    expect(await page.awaitWindowBootstrap('layout:popup-1:k')).toBeNull()
    expect((window as any).__WINDOW_BOOTSTRAP__).toBeUndefined()
    expect(page.getSessionWorkspaceId()).toBe('A')
  })

  it('after a reload, claimed keys get null and the switched-to workspace wins over the injected one', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    const before = await loadPage(record)
    await before.awaitWindowBootstrap('claimed')
    before.setSessionWorkspaceId('  B ')
    const after = await loadPage(record)
    expect(await after.awaitWindowBootstrap('claimed')).toBeNull()
    expect((await after.awaitWindowBootstrap('fresh'))?.workspaceId).toBe('B')
    expect(await after.resolvePersistenceWorkspaceId()).toBe('B')
  })

  it('without a record and a session workspace: null, and no warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const page = await loadPage(null)
    expect(await page.resolvePersistenceWorkspaceId()).toBeNull()
    expect(warn).not.toHaveBeenCalled()
  })

  it('treats an unreadable claims value as empty and warns once', async () => {
    sessionStorage.setItem('vozira-kelvo:window-bootstrap-consumed', '{not json')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    const page = await loadPage(record)
    expect(page.isWindowBootstrapConsumed('a')).toBe(false)
    expect(page.isWindowBootstrapConsumed('b')).toBe(false)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0][0]).toBe('[window/bootstrap] ⚠️ Failed to parse session flag cache:')
  })

  it('releasing every claim removes the claims key', async () => {
    const page = await loadPage(null)
    page.markWindowBootstrapConsumed('x')
    expect(sessionStorage.getItem('vozira-kelvo:window-bootstrap-consumed')).toBe('{"x":true}')
    page.resetWindowBootstrapConsumedFlag('x')
    expect(sessionStorage.getItem('vozira-kelvo:window-bootstrap-consumed')).toBeNull()
  })

  it('logs how many panel snapshots it restores', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined)
    const page = await loadPage(record)
    expect(await page.consumeBootstrapPanelStateMap('popup-1')).toEqual({ p: 1 })
    expect(info).toHaveBeenCalledWith('[window/bootstrap] ♻️ Restoring 1 panel snapshot(s) for window "popup-1" from bootstrap.')
    expect(await page.consumeBootstrapPanelStateMap('popup-1')).toBeNull()
  })
})
