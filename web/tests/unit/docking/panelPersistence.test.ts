import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, reactive } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { clearWindowBootstrapCache, setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import { usePanelUiPersistence, useTableDataPersistence, type PanelPersistenceContext } from '@/panels/panelPersistence'

const uiSaves = () => mockShell.calls.filter((c) => c.cmd === 'update_panel_ui_state').map((c) => (c.args?.dto as any).uiState)
const dataSaves = () => mockShell.calls.filter((c) => c.cmd === 'update_panel_data_state').map((c) => (c.args?.dto as any).dataState)

/** Mounts a panel that uses `setup` and hands back what it returned. */
function panel<T>(setup: () => T) {
  let api!: T
  const wrapper = mount(defineComponent({ setup: () => ((api = setup()), () => h('div')) }), { global: { plugins: [createPinia()] } })
  return { api: () => api, wrapper }
}

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  mockShell.reset()
  clearWindowBootstrapCache()
  setSessionWorkspaceId('ws')
  for (const cmd of ['update_panel_ui_state', 'update_panel_data_state']) mockShell.handle(cmd, () => null)
  mockShell.handle('get_current_window_panel_state', () => ({
    'main:orders:p1': { dockviewKey: 'orders', panelId: 'p1', componentName: 'orders', panelState: { ui: { type: 'grid', view: { cols: 3 } }, data: { rows: [{ type: 'r', n: 1 }] } } },
  }))
})
afterEach(() => vi.useRealTimers())

describe('panel view state', () => {
  it('restores on mount, then saves once, 600 ms after the last change', async () => {
    const context = reactive<PanelPersistenceContext>({ dockviewKey: 'orders', panelId: 'p1', componentName: 'orders' })
    let view = { cols: 0 }
    const applied: unknown[] = []
    const { api } = panel(() => usePanelUiPersistence({ context, getState: () => view, applyState: (s) => void applied.push(s), uiType: 'grid' }))
    await vi.advanceTimersByTimeAsync(0)
    expect(applied).toEqual([{ cols: 3 }])
    view = { cols: 4 }
    api().queueSave()
    await vi.advanceTimersByTimeAsync(400)
    view = { cols: 5 }
    api().queueSave()
    await vi.advanceTimersByTimeAsync(599)
    expect(uiSaves()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(uiSaves()).toEqual([{ type: 'grid', view: { cols: 5 } }])
  })

  it('ignores changes before the first restore, and a save still waiting goes out when the panel unmounts', async () => {
    mockShell.handle('get_current_window_panel_state', () => new Promise(() => undefined))
    const context = { panelId: 'p2' }
    const { api, wrapper } = panel(() => usePanelUiPersistence({ context, getState: () => 'state', applyState: () => undefined }))
    api().queueSave()
    await vi.advanceTimersByTimeAsync(1000)
    expect(uiSaves()).toEqual([])
    wrapper.unmount()

    mockShell.handle('get_current_window_panel_state', () => null)
    const second = panel(() => usePanelUiPersistence({ context, getState: () => 'state', applyState: () => undefined }))
    await vi.advanceTimersByTimeAsync(0)
    second.api().queueSave()
    second.wrapper.unmount()
    await vi.advanceTimersByTimeAsync(0)
    expect(uiSaves()).toEqual([{ type: 'panel', view: 'state' }])
  })
})

describe('panel rows', () => {
  it('hands the stored rows to the screen, and saves new rows after the debounce; null clears them', async () => {
    const restored: unknown[] = []
    let rows: { rows: { type: string }[] } | null = { rows: [{ type: 'r' }] }
    const { api } = panel(() =>
      useTableDataPersistence({ context: { dockviewKey: 'orders', panelId: 'p1' }, serialize: () => rows, restore: (d) => void restored.push(d) }),
    )
    await vi.advanceTimersByTimeAsync(0)
    expect(restored).toEqual([{ rows: [{ type: 'r', n: 1 }] }])
    api().queueSave()
    await vi.advanceTimersByTimeAsync(600)
    rows = null
    await api().saveNow()
    expect(dataSaves()).toEqual([{ rows: [{ type: 'r' }] }, undefined])
    expect(mockShell.calls.filter((c) => c.cmd === 'update_panel_data_state').map((c) => (c.args?.dto as any).clearData)).toEqual([false, true])
    expect(uiSaves()).toEqual([]) // the view state stays
  })
})
