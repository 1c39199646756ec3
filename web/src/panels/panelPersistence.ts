// How a panel screen restores its saved view state ("ui") and rows ("data") and saves them
// back: the saves wait 600 ms after the last change (trailing edge only), restores and saves
// never overlap, and a save still waiting when the panel goes away is sent at once.
import { onBeforeUnmount, onMounted, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { getWindowLabel } from '@/api/page'
import { usePanelStateStore, type PanelDataState, type PanelUiState } from './panelStateStore'

export const PANEL_SAVE_DEBOUNCE_MS = 600

export interface PanelPersistenceContext {
  windowLabel?: string | null
  dockviewKey?: string | null
  panelId: string
  componentName?: string | null
  debounceMs?: number
}

interface ResolvedContext {
  windowLabel: string
  dockviewKey: string | null
  panelId: string
  componentName: string
}

/** A trailing-edge timer; `flush` runs a waiting call at once. */
function trailingDebounce(run: () => void, delay: () => number) {
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    schedule() {
      if (timer) clearTimeout(timer)
      timer = setTimeout(() => {
        timer = null
        run()
      }, delay())
    },
    cancel() {
      if (timer) clearTimeout(timer)
      timer = null
    },
    flush() {
      if (!timer) return
      this.cancel()
      run()
    },
    get waiting() {
      return timer !== null
    },
  }
}

/** The window label, layout key and names a panel saves under; the label falls back to the last one seen, then the window's own. */
function contextResolver(context: MaybeRefOrGetter<PanelPersistenceContext>) {
  let lastLabel: string | null = null
  let ownLabel: string | null = null
  return (): ResolvedContext => {
    const c = toValue(context)
    if (c.windowLabel) lastLabel = c.windowLabel
    const windowLabel = lastLabel ?? (ownLabel ??= getWindowLabel())
    return { windowLabel, dockviewKey: c.dockviewKey || null, panelId: c.panelId, componentName: c.componentName || c.panelId }
  }
}

const identity = (c: PanelPersistenceContext) => [c.windowLabel, c.dockviewKey, c.panelId]

/**
 * Restores on mount, restores again when the panel's window, layout key or id changes, and
 * sends a waiting save when the panel goes away.
 */
function followPanel(
  context: MaybeRefOrGetter<PanelPersistenceContext>,
  autoRestore: boolean,
  hooks: { restore(): Promise<void>; forget(): void; flushSave(): void },
  flush: 'pre' | 'post',
): void {
  if (autoRestore) onMounted(() => void hooks.restore())
  watch(
    () => identity(toValue(context)),
    (next, previous) => {
      if (next.every((part, i) => part === previous[i])) return
      hooks.forget()
      if (autoRestore) void hooks.restore()
    },
    { flush },
  )
  onBeforeUnmount(() => hooks.flushSave())
}

export interface PanelUiPersistenceOptions<S> {
  context: MaybeRefOrGetter<PanelPersistenceContext>
  getState: () => S | undefined | Promise<S | undefined>
  applyState?: (state: S | null) => void | Promise<void>
  toPanelUiState?: (state: S | null) => PanelUiState | null | undefined
  fromPanelUiState?: (ui: PanelUiState | null | undefined) => S | null
  uiType?: string
  debounceMs?: number
  autoRestore?: boolean
}

export function usePanelUiPersistence<S>(options: PanelUiPersistenceOptions<S>) {
  const store = usePanelStateStore()
  const resolve = contextResolver(options.context)
  const autoRestore = options.autoRestore ?? true
  const delay = () => options.debounceMs ?? toValue(options.context).debounceMs ?? PANEL_SAVE_DEBOUNCE_MS
  let restored = false
  let applying = false
  let restorePending = false
  let debouncedPending = false
  let immediatePending: { context: ResolvedContext; state: S | undefined } | null = null

  const toUi = (state: S | null): PanelUiState | null | undefined => {
    if (options.toPanelUiState) return options.toPanelUiState(state)
    if (state === null) return null
    return { type: options.uiType ?? 'panel', view: state }
  }
  const fromUi = (ui: PanelUiState | null | undefined): S | null =>
    options.fromPanelUiState ? options.fromPanelUiState(ui) : ((ui?.view as S | undefined) ?? null)

  async function persist(context = resolve(), given?: S): Promise<void> {
    const state = given !== undefined ? given : await options.getState()
    if (state === undefined) return
    const ui = toUi(state)
    if (ui === undefined) return
    await store.savePanelState({ ...context, panelState: { ui } })
  }

  const debounce = trailingDebounce(() => {
    if (applying) debouncedPending = true
    else void persist()
  }, delay)

  async function restoreFromCache(): Promise<void> {
    if (!options.applyState) return void (restored = true)
    if (applying) return void (restorePending = true)
    do {
      restorePending = false
      const { windowLabel, dockviewKey, panelId } = resolve()
      await store.ensureWindowHydrated(windowLabel).catch(() => undefined)
      const ui = store.getSnapshot(windowLabel, dockviewKey, panelId)?.panelState?.ui
      applying = true
      try {
        await options.applyState(fromUi(ui))
      } finally {
        applying = false
        restored = true
      }
    } while (restorePending)
    if (immediatePending) {
      const { context, state } = immediatePending
      immediatePending = null
      debouncedPending = false
      debounce.cancel()
      await persist(context, state)
    } else if (debouncedPending) {
      debouncedPending = false
      debounce.schedule()
    }
  }

  function queueSave(): void {
    if (applying) return void (debouncedPending = true)
    if (!restored && autoRestore) return
    debounce.schedule()
  }

  async function saveNow(): Promise<void> {
    debounce.cancel()
    if (applying) {
      immediatePending = { context: resolve(), state: await options.getState() }
      return
    }
    await persist()
  }

  const forget = () => void (restored = false)
  followPanel(options.context, autoRestore, { restore: restoreFromCache, forget, flushSave: () => debounce.flush() }, 'pre')

  return { restoreFromCache, queueSave, saveNow }
}

export interface TableDataPersistenceOptions {
  context: MaybeRefOrGetter<PanelPersistenceContext>
  serialize: () => PanelDataState | null | undefined | Promise<PanelDataState | null | undefined>
  restore?: (data: PanelDataState | null) => void
  debounceMs?: number
  autoRestore?: boolean
}

export function useTableDataPersistence(options: TableDataPersistenceOptions) {
  const store = usePanelStateStore()
  const resolve = contextResolver(options.context)
  const autoRestore = options.autoRestore ?? true
  const delay = () => options.debounceMs ?? toValue(options.context).debounceMs ?? PANEL_SAVE_DEBOUNCE_MS
  let restored = false

  async function persist(): Promise<void> {
    const data = await options.serialize()
    if (data === undefined) return
    await store.savePanelState({ ...resolve(), panelState: { data } })
  }
  const debounce = trailingDebounce(() => void persist(), delay)

  async function restoreFromCache(): Promise<void> {
    if (restored) return
    const { windowLabel, dockviewKey, panelId } = resolve()
    await store.ensureWindowHydrated(windowLabel).catch(() => undefined)
    options.restore?.(store.getSnapshot(windowLabel, dockviewKey, panelId)?.panelState?.data ?? null)
    restored = true
  }

  const ignored = () => autoRestore && !restored
  function queueSave(): void {
    if (!ignored()) debounce.schedule()
  }
  async function saveNow(): Promise<void> {
    if (ignored()) return
    debounce.cancel()
    await persist()
  }

  const forget = () => void (restored = false)
  // Looked at once the screen has updated, so the restore reads the new identity's rows.
  followPanel(options.context, autoRestore, { restore: restoreFromCache, forget, flushSave: () => debounce.flush() }, 'post')

  return { restoreFromCache, queueSave, saveNow }
}
