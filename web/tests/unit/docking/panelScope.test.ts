import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, provide, reactive, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { buildDockviewPanelContext, resolveDockviewKey, useDockviewPanelVisibility, useResolvedPanelScope, useShownOnce } from '@/panels/panelScope'
import { provideWindowShell } from '@/chrome/windowShell'
import { DOCKVIEW_ROOT_VISIBLE } from '@/dockview/rootVisibility'

const dockProps = (params: Record<string, unknown> = {}, api: Record<string, unknown> = { id: 'p1', component: 'orders' }) => ({ params, api }) as any

describe('panel identity', () => {
  it.each([
    [{ dockviewKey: ' own ' }, 'shell', 'own'],
    [{ dockviewKey: '  ' }, ' shell ', 'shell'],
    [{}, null, null],
  ])('params %j with shell key %j gives %j', (params, shellKey, key) => {
    expect(resolveDockviewKey(dockProps(params), shellKey)).toBe(key)
  })

  it('takes id and component from the docking panel, else the fallback', () => {
    expect(buildDockviewPanelContext(dockProps(), 'k', 'fb')).toEqual({ panelId: 'p1', dockviewKey: 'k', componentName: 'orders' })
    expect(buildDockviewPanelContext(undefined, null, 'fb')).toEqual({ panelId: 'fb', dockviewKey: null, componentName: 'fb' })
  })

  it('a docking panel without a key becomes ready with the shell first key and keeps it', async () => {
    const shell = reactive({ activeMenu: '', collapsed: false, showSidebar: true, layoutKey: null as string | null, hydrated: true })
    let scope!: ReturnType<typeof useResolvedPanelScope>
    const Child = defineComponent({ setup: () => ((scope = useResolvedPanelScope(dockProps(), 'fb')), () => h('i')) })
    mount(defineComponent({ setup: () => (provideWindowShell(shell), () => h(Child)) }))
    expect(scope.isReady.value).toBe(false)
    const ready = scope.waitUntilReady()
    shell.layoutKey = 'orders'
    await ready
    shell.layoutKey = 'trades'
    await nextTick()
    expect(scope.context.dockviewKey).toBe('orders')
    expect(scope.panelInstrumentContext.value).toEqual({ windowLabel: 'main', dockviewKey: 'orders', panelId: 'p1' })
  })
})

describe('panel visibility', () => {
  it('binds once its group exists, within the retry budget, and follows the active tab and the root', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] })
    try {
      let onActive: (e: { panel?: { id: string } }) => void = () => undefined
      const api: Record<string, unknown> = { id: 'p1' }
      const rootVisible = ref(true)
      let visibility!: ReturnType<typeof useDockviewPanelVisibility>
      const Child = defineComponent({ setup: () => ((visibility = useDockviewPanelVisibility({ api } as any)), () => h('i')) })
      mount(defineComponent({ setup: () => (provide(DOCKVIEW_ROOT_VISIBLE, rootVisible), () => h(Child)) }))
      vi.advanceTimersToNextFrame()
      vi.advanceTimersToNextFrame()
      api.group = { activePanel: { id: 'p1' }, api: { onDidActivePanelChange: (fn: typeof onActive) => ((onActive = fn), { dispose: () => undefined }) } }
      for (let i = 0; i < 8; i++) vi.advanceTimersToNextFrame()
      expect(visibility.isVisible.value).toBe(true)
      onActive({ panel: { id: 'other' } })
      expect(visibility.isVisible.value).toBe(false)
      onActive({ panel: { id: 'p1' } })
      rootVisible.value = false
      expect(visibility.isVisible.value).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })

  it('a panel moved to another group follows that group\'s front tab, no longer the one it left', async () => {
    const groupOf = (front: string) => {
      const idle = (_e: { panel?: { id: string } }) => undefined as void
      const group = { activePanel: { id: front }, onActive: idle }
      return Object.assign(group, {
        api: { onDidActivePanelChange: (fn: typeof idle) => ((group.onActive = fn), { dispose: () => void (group.onActive = idle) }) },
      })
    }
    const [left, right] = [groupOf('front'), groupOf('other')]
    let onGroupChange = () => undefined as void
    const api = { id: 'p1', group: left, onDidGroupChange: (fn: () => void) => ((onGroupChange = fn), { dispose: () => undefined }) }
    let visibility!: ReturnType<typeof useDockviewPanelVisibility>
    const Child = defineComponent({ setup: () => ((visibility = useDockviewPanelVisibility({ api } as any)), () => h('i')) })
    mount(defineComponent({ setup: () => (provide(DOCKVIEW_ROOT_VISIBLE, ref(true)), () => h(Child)) }))
    expect(visibility.isVisible.value).toBe(false)
    api.group = right
    onGroupChange()
    right.onActive({ panel: { id: 'p1' } })
    expect(visibility.isVisible.value).toBe(true)
    left.onActive({ panel: { id: 'p1' } })
    right.onActive({ panel: { id: 'other' } })
    expect(visibility.isVisible.value).toBe(false)
    left.onActive({ panel: { id: 'front' } })
    right.onActive({ panel: { id: 'p1' } })
    expect(visibility.isVisible.value).toBe(true)
  })

  it('a tab behind is shown once it first comes forward, and stays so; outside a docking area at once', async () => {
    let onActive: (e: { panel?: { id: string } }) => void = () => undefined
    const group = { activePanel: { id: 'front' }, api: { onDidActivePanelChange: (fn: typeof onActive) => ((onActive = fn), { dispose: () => undefined }) } }
    let shown!: ReturnType<typeof useShownOnce>
    let alone!: ReturnType<typeof useShownOnce>
    const Child = defineComponent({ setup: () => ((shown = useShownOnce({ api: { id: 'p1', group } } as any)), (alone = useShownOnce({})), () => h('i')) })
    mount(defineComponent({ setup: () => (provide(DOCKVIEW_ROOT_VISIBLE, ref(true)), () => h(Child)) }))
    expect(alone.value).toBe(true)
    expect(shown.value).toBe(false)
    onActive({ panel: { id: 'p1' } })
    await nextTick()
    expect(shown.value).toBe(true)
    onActive({ panel: { id: 'front' } })
    await nextTick()
    expect(shown.value).toBe(true)
  })
})
