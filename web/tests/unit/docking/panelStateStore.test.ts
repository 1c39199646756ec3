import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { clearWindowBootstrapCache, setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import { mergePanelState, panelSnapshotKey, usePanelStateStore } from '@/panels/panelStateStore'

const grid = { type: 'grid', view: { version: 2 } }
const rows = { rows: [{ type: 'watchlist', order: [] }] }
const sent = () =>
  mockShell.calls.filter((c) => c.cmd.startsWith('update_panel_')).map((c) => ({ cmd: c.cmd, dto: c.args?.dto }))

beforeEach(() => {
  setActivePinia(createPinia())
  mockShell.reset()
  clearWindowBootstrapCache()
  delete window.__WINDOW_BOOTSTRAP__
  setSessionWorkspaceId('ws')
  for (const cmd of ['update_panel_ui_state', 'update_panel_data_state']) mockShell.handle(cmd, () => null)
})

describe('panel snapshot keys', () => {
  it.each([
    ['main', 'orders', 'orders-table', 'main:orders:orders-table'],
    ['main', null, 'p1', 'main::p1'],
    ['popup-1-2', '', 'p1', 'popup-1-2::p1'],
  ])('%s / %j / %s → %s', (label, key, panel, expected) => {
    expect(panelSnapshotKey(label, key, panel)).toBe(expected)
  })
})

describe('merging a save into the page copy', () => {
  it.each([
    ['a new ui keeps the data', { ui: grid, data: rows }, { ui: null }, { ui: null, data: rows }],
    ['data only on an empty panel', undefined, { data: rows }, { data: rows }],
    ['nothing carried keeps everything', { ui: grid }, {}, { ui: grid }],
    ['nothing anywhere gives no state', undefined, {}, undefined],
  ])('%s', (_name, existing, incoming, expected) => {
    expect(mergePanelState(existing as any, incoming as any)).toEqual(expected)
  })
})

describe('panel state store', () => {
  it('sends the ui save before the data save, with the layout key and component it already knew', async () => {
    const store = usePanelStateStore()
    await store.savePanelState({ windowLabel: 'main', dockviewKey: 'orders', panelId: 'p', componentName: 'orders', panelState: { ui: grid } })
    await store.savePanelState({ windowLabel: 'main', dockviewKey: 'orders', panelId: 'p', panelState: { ui: null, data: rows } })
    expect(sent()).toEqual([
      { cmd: 'update_panel_ui_state', dto: { label: 'main', workspaceId: 'ws', dockviewKey: 'orders', panelId: 'p', componentName: 'orders', uiState: grid, clearUi: false } },
      { cmd: 'update_panel_ui_state', dto: { label: 'main', workspaceId: 'ws', dockviewKey: 'orders', panelId: 'p', componentName: 'orders', clearUi: true } },
      { cmd: 'update_panel_data_state', dto: { label: 'main', workspaceId: 'ws', dockviewKey: 'orders', panelId: 'p', componentName: 'orders', dataState: rows, clearData: false } },
    ])
    expect(store.getSnapshot('main', 'orders', 'p')).toEqual({ dockviewKey: 'orders', panelId: 'p', componentName: 'orders', panelState: { ui: null, data: rows } })
  })

  it('clearing drops the page copy and sends a cleared ui then a cleared data state; a failure is only logged', async () => {
    const store = usePanelStateStore()
    await store.savePanelState({ windowLabel: 'main', dockviewKey: 'k', panelId: 'p', panelState: { ui: grid } })
    mockShell.calls.length = 0
    await store.savePanelState({ windowLabel: 'main', dockviewKey: 'k', panelId: 'p', panelState: null })
    expect(sent().map((s) => [s.cmd, s.dto])).toEqual([
      ['update_panel_ui_state', { label: 'main', workspaceId: 'ws', dockviewKey: 'k', panelId: 'p', componentName: 'p', clearUi: true }],
      ['update_panel_data_state', { label: 'main', workspaceId: 'ws', dockviewKey: 'k', panelId: 'p', componentName: 'p', clearData: true }],
    ])
    expect(store.getSnapshot('main', 'k', 'p')).toBeNull()
    mockShell.handle('update_panel_ui_state', () => {
      throw { code: 'PS0001', message: 'down' }
    })
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(store.savePanelState({ windowLabel: 'main', panelId: 'q', panelState: null })).resolves.toBeUndefined()
    expect(error).toHaveBeenCalledWith('[PanelStateStore] Failed to clear panel state', expect.anything())
    error.mockRestore()
  })

  it('hydrates a window once, from the bootstrap map before the desktop program, and not again after a failure', async () => {
    window.__WINDOW_BOOTSTRAP__ = { label: 'popup-1', panelStateMap: { 'popup-1:g:p': { dockviewKey: 'g', panelId: 'p', componentName: 'orders', panelState: { ui: grid } } } }
    mockShell.handle('get_current_window_panel_state', () => {
      throw { code: 'PS0002', message: 'down' }
    })
    const store = usePanelStateStore()
    await Promise.all([store.ensureWindowHydrated('popup-1'), store.ensureWindowHydrated('popup-1')])
    expect(store.getSnapshot('popup-1', 'g', 'p')?.panelState).toEqual({ ui: grid })
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(store.ensureWindowHydrated('other')).rejects.toBeDefined()
    await store.ensureWindowHydrated('other')
    expect(mockShell.calls.filter((c) => c.cmd === 'get_current_window_panel_state')).toHaveLength(1)
    vi.restoreAllMocks()
  })

  it('a session that ends forgets the states, also those of a load still on its way', async () => {
    let answer: (value: unknown) => void = () => undefined
    mockShell.handle('get_current_window_panel_state', () => new Promise((resolve) => (answer = resolve)))
    const store = usePanelStateStore()
    const loading = store.ensureWindowHydrated('main')
    await vi.waitFor(() => expect(mockShell.calls.some((c) => c.cmd === 'get_current_window_panel_state')).toBe(true))
    store.dehydrate()
    answer({ 'main::p': { dockviewKey: null, panelId: 'p', componentName: 'orders' } })
    await loading
    expect(store.getSnapshot('main', null, 'p')).toBeNull()
  })
})
