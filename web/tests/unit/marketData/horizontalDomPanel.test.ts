// The horizontal depth panel's controller against the mock shell: what a saved state restores
// to, the depth and prices it holds under its window source, and their release when the
// window shows another dock layout.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, reactive } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { i18n } from '@/i18n'
import { clearWindowBootstrapCache, setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import { provideWindowShell } from '@/chrome/windowShell'
import { useHorizontalDomPanel } from '@/components/dom/useHorizontalDomPanel'
import { useMarketDataStore } from '@/stores/marketData'
import { useMarketDataDomStore } from '@/stores/marketDataDom'

const SOURCE = { kind: 'window', source: 'main', primaryId: 'horizontal-dom', subId: 'hd' }
const MD_COMMANDS = ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility', 'md_dom_subscribe_symbols', 'md_dom_unsubscribe_symbols', 'md_dom_set_visibility']

/** The market-data commands sent so far, each as "command symbols-or-visibility". */
const mdCalls = () =>
  mockShell.calls
    .filter((c) => MD_COMMANDS.includes(c.cmd))
    .map((c) => {
      const args = c.args as any
      expect(args.dto.symbols ? args.dto.source : args.dto).toEqual(SOURCE)
      return `${c.cmd} ${args.dto.symbols ? args.dto.symbols.join(',') : args.visible}`
    })

function mountPanel(shell: { layoutKey: string | null }) {
  let panel!: ReturnType<typeof useHorizontalDomPanel>
  const dock = {
    api: { id: 'hd', component: 'horizontaldom', group: { activePanel: { id: 'hd' }, api: { onDidActivePanelChange: () => ({ dispose() {} }) } } },
    params: { contractId: 'Z' },
  }
  const Child = defineComponent({ setup: () => ((panel = useHorizontalDomPanel(dock as any)), () => h('i')) })
  const wrapper = mount(defineComponent({ setup: () => (provideWindowShell(shell as any), () => h(Child)) }), { global: { plugins: [i18n] } })
  return { panel: () => panel, wrapper }
}

beforeEach(() => {
  setActivePinia(createPinia())
  // The stream worker's road has tests of its own; here the stores start at once.
  for (const store of [useMarketDataStore(), useMarketDataDomStore()]) store.ensureStarted = () => Promise.resolve()
  mockShell.reset()
  clearWindowBootstrapCache()
  setSessionWorkspaceId('ws')
  for (const cmd of MD_COMMANDS) mockShell.handle(cmd, () => 'success')
  mockShell.handle('md_price_decimals_snapshot', () => ({}))
  for (const cmd of ['update_panel_ui_state', 'update_panel_data_state']) mockShell.handle(cmd, () => null)
  mockShell.handle('get_current_window_panel_state', () => ({
    'main:horizontal-dom:hd': {
      dockviewKey: 'horizontal-dom',
      panelId: 'hd',
      componentName: 'horizontaldom',
      panelState: {
        ui: {
          type: 'horizontal-dom',
          view: {
            rows: [{ id: 'r1', contractId: ' A ' }, { contractId: 'B' }, { id: 'r2', contractId: 'A' }, { id: 'r3', contractId: 'D' }],
            contractIds: ['A', 'D'],
            levelCount: 7,
            grid: null,
          },
        },
      },
    },
  }))
})
afterEach(() => vi.useRealTimers())

describe('the horizontal depth panel', () => {
  it('restores its saved rows and level count, subscribes depth then prices, and lets go when another layout is shown', async () => {
    const shell = reactive({ activeMenu: 'horizontal-dom', collapsed: false, showSidebar: true, layoutKey: 'horizontal-dom' as string | null, hydrated: true })
    const { panel, wrapper } = mountPanel(shell)
    await vi.waitFor(() => expect(panel().contractIds.value).toEqual(['A', 'D']))
    expect(panel().levelCount.value).toBe(5)
    expect(panel().rowData.value.map((r) => r.id)).toEqual(['r1', 'r3'])
    await vi.waitFor(() => expect(mdCalls()).toHaveLength(4))
    expect(mdCalls()).toEqual(['md_dom_set_visibility true', 'md_set_visibility true', 'md_dom_subscribe_symbols A,D', 'md_subscribe_symbols A,D'])

    mockShell.calls.length = 0
    shell.layoutKey = 'dashboard'
    await vi.waitFor(() => expect(mdCalls()).toEqual(['md_dom_set_visibility false', 'md_set_visibility false']))

    mockShell.calls.length = 0
    shell.layoutKey = 'horizontal-dom'
    await vi.waitFor(() => expect(mdCalls()).toHaveLength(4))
    expect(mdCalls()).toEqual(['md_dom_set_visibility true', 'md_set_visibility true', 'md_dom_subscribe_symbols A,D', 'md_subscribe_symbols A,D'])

    mockShell.calls.length = 0
    wrapper.unmount()
    await vi.waitFor(() => expect(mdCalls()).toEqual(['md_dom_set_visibility false', 'md_set_visibility false']))
  })

  it('without saved rows starts from its dock parameters and the saved contract list', async () => {
    mockShell.handle('get_current_window_panel_state', () => ({
      'main:horizontal-dom:hd': { dockviewKey: 'horizontal-dom', panelId: 'hd', componentName: 'horizontaldom', panelState: { ui: { type: 'horizontal-dom', view: { contractIds: ['Y', 'Z'], levelCount: 10 } } } },
    }))
    const { panel } = mountPanel(reactive({ layoutKey: 'horizontal-dom' }))
    await vi.waitFor(() => expect(panel().contractIds.value).toEqual(['Z', 'Y']))
    expect(panel().levelCount.value).toBe(10)
  })
})
