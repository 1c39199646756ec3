// Who a panel is: its window, layout key and id, as panel screens key their saved states,
// market-data sources and instrument selection by them; and whether it is on screen.
import { computed, onBeforeUnmount, onMounted, reactive, ref, watch } from 'vue'
import type { IDockviewPanelProps } from 'dockview-vue'
import { getWindowLabel } from '@/api/page'
import { useWindowShell } from '@/chrome/windowShell'
import { useDockviewRootVisibility } from '@/dockview/rootVisibility'

export interface BasePanelContext {
  panelId: string
  dockviewKey: string | null
  componentName: string
}

/** The docking properties a panel screen receives (absent outside a docking area). */
export type DockviewPanelProps = Partial<IDockviewPanelProps<Record<string, unknown>>> & { component?: string }

const trimmed = (value: unknown): string | null => (typeof value === 'string' && value.trim() ? value.trim() : null)

/** The panel's own `dockviewKey` parameter, else the shell's active layout key. */
export const resolveDockviewKey = (props: DockviewPanelProps | undefined, activeKey: string | null | undefined): string | null =>
  trimmed(props?.params?.dockviewKey) ?? trimmed(activeKey)

export function buildDockviewPanelContext(props: DockviewPanelProps | undefined, activeKey: string | null | undefined, fallbackId: string): BasePanelContext {
  const panel = props?.api
  return {
    panelId: panel?.id ?? fallbackId,
    dockviewKey: resolveDockviewKey(props, activeKey),
    componentName: panel?.component ?? props?.component ?? fallbackId,
  }
}

/**
 * The panel's identity, ready at once outside a docking area; a docking panel without a
 * key of its own waits for the shell's first layout key and keeps it.
 */
export function useResolvedPanelScope(props: DockviewPanelProps | undefined, fallbackId: string) {
  const shell = useWindowShell()
  const context = reactive(buildDockviewPanelContext(props, shell?.layoutKey, fallbackId))
  const isReady = ref(!props?.api || context.dockviewKey !== null)
  const waiters: (() => void)[] = []
  if (!isReady.value) {
    const stop = watch(
      () => shell?.layoutKey,
      (key) => {
        const resolved = resolveDockviewKey(props, key)
        if (!resolved) return
        context.dockviewKey = resolved
        isReady.value = true
        waiters.splice(0).forEach((done) => done())
        queueMicrotask(() => stop())
      },
      { immediate: true },
    )
  }
  const waitUntilReady = () => (isReady.value ? Promise.resolve() : new Promise<void>((done) => waiters.push(done)))
  const panelInstrumentContext = computed(() => ({ windowLabel: getWindowLabel(), dockviewKey: context.dockviewKey, panelId: context.panelId }))
  const dockviewKey = computed(() => context.dockviewKey ?? '')
  return { context, isReady, panelInstrumentContext, dockviewKey, waitUntilReady }
}

const MAX_BIND_RETRIES = 10

/**
 * Whether the panel is the active tab of its group and its docking area is shown; a panel
 * moved to another group follows that group. The group may not exist yet at mount; binding
 * retries after 1, 2, 4, 8, 16, 16, … frames.
 */
export function useDockviewPanelVisibility(props: DockviewPanelProps) {
  const rootVisible = useDockviewRootVisibility()
  const groupVisible = ref(false)
  let retries = 0
  let frame: number | null = null
  let subscription: { dispose(): void } | null = null
  let groupChanges: { dispose(): void } | null = null
  let stopped = false

  function retryLater(): void {
    if (retries >= MAX_BIND_RETRIES || stopped) return
    let frames = Math.min(2 ** retries, 16)
    retries++
    const tick = () => {
      frame = null
      if (--frames > 0) frame = requestAnimationFrame(tick)
      else bind()
    }
    frame = requestAnimationFrame(tick)
  }

  type Group = NonNullable<NonNullable<DockviewPanelProps['api']>['group']>
  function follow(id: string, group: Group): void {
    subscription?.dispose()
    groupVisible.value = group.activePanel?.id === id
    subscription = group.api.onDidActivePanelChange((event) => (groupVisible.value = event.panel?.id === id))
  }

  function bind(): void {
    const panel = props.api
    const group = panel?.group
    if (!panel || !group?.api?.onDidActivePanelChange) return retryLater()
    retries = 0
    follow(panel.id, group)
    groupChanges = panel.onDidGroupChange?.(() => follow(panel.id, panel.group)) ?? null
  }

  onMounted(bind)
  onBeforeUnmount(() => {
    stopped = true
    if (frame !== null) cancelAnimationFrame(frame)
    subscription?.dispose()
    groupChanges?.dispose()
  })
  const isVisible = computed(() => rootVisible.value && groupVisible.value)
  return { isVisible, groupVisible, rootVisible }
}

/**
 * True from the first moment the panel is on screen, and from the start outside a docking
 * area. A restored layout then builds the screens of its front tabs only (`withReadyMark`);
 * a tab behind builds its own when the trader first brings it forward.
 */
export function useShownOnce(props: DockviewPanelProps) {
  const shown = ref(!props.api)
  if (shown.value) return shown
  const { isVisible } = useDockviewPanelVisibility(props)
  const stop = watch(isVisible, (visible) => {
    if (!visible) return
    shown.value = true
    stop()
  })
  return shown
}

