// The saved view state ("ui") and rows ("data") of every panel of this page's window, as
// last loaded from or sent to the desktop program. Keys are window label, layout key and
// panel id, the same way the desktop program keys the map it answers.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { consumeBootstrapPanelStateMap } from '@/bootstrap/windowBootstrap'
import { PanelStateService } from '@/services/panelStateService'

export interface PanelUiState {
  type: string
  view: unknown
}

export interface PanelDataState {
  rows: { type: string; [member: string]: unknown }[]
}

export interface PanelState {
  ui?: PanelUiState | null
  data?: PanelDataState | null
}

export interface PanelSnapshot {
  dockviewKey: string | null
  panelId: string
  componentName: string
  panelState?: PanelState | null
}

export interface PanelStateSaveRequest {
  windowLabel: string
  dockviewKey?: string | null
  panelId: string
  componentName?: string
  /** null clears the panel; an object saves the members it carries; absent only updates the page's copy. */
  panelState?: PanelState | null
}

export function panelSnapshotKey(windowLabel: string, dockviewKey: string | null | undefined, panelId: string): string {
  return dockviewKey ? `${windowLabel}:${dockviewKey}:${panelId}` : `${windowLabel}::${panelId}`
}

/** The page's copy after a save: members the save carries (null too) replace, others stay. */
export function mergePanelState(existing: PanelState | null | undefined, incoming: PanelState | undefined): PanelState | undefined {
  const merged: PanelState = {}
  for (const member of ['ui', 'data'] as const) {
    const value = incoming && member in incoming ? incoming[member] : existing?.[member]
    if (value !== undefined) (merged as Record<string, unknown>)[member] = value
  }
  return Object.keys(merged).length ? merged : undefined
}

export const usePanelStateStore = defineStore('panelState', () => {
  const snapshots = ref<Record<string, PanelSnapshot>>({})
  const hydratedWindows = new Set<string>()
  const loads = new Map<string, Promise<void>>()
  // A session's end outdates the loads still on their way.
  let session = 0

  async function load(windowLabel: string): Promise<void> {
    const started = session
    try {
      const loaded =
        (await consumeBootstrapPanelStateMap(windowLabel)) ?? (await PanelStateService.getPanelSnapshots(windowLabel))
      if (started !== session) return
      for (const [key, snapshot] of Object.entries(loaded ?? {})) {
        if (snapshot) snapshots.value[key] = snapshot as PanelSnapshot
      }
    } finally {
      // A failed load is not retried; the bridge has shown its notification.
      if (started === session) {
        hydratedWindows.add(windowLabel)
        loads.delete(windowLabel)
      }
    }
  }

  function ensureWindowHydrated(windowLabel: string): Promise<void> {
    if (hydratedWindows.has(windowLabel)) return Promise.resolve()
    let running = loads.get(windowLabel)
    if (!running) {
      running = load(windowLabel)
      loads.set(windowLabel, running)
    }
    return running
  }

  const getSnapshot = (windowLabel: string, dockviewKey: string | null | undefined, panelId: string): PanelSnapshot | null =>
    snapshots.value[panelSnapshotKey(windowLabel, dockviewKey, panelId)] ?? null

  async function clearPanel(target: { windowLabel: string; dockviewKey: string | null; panelId: string; componentName: string }) {
    try {
      await PanelStateService.updatePanelUiState({ ...target, state: null, clear: true })
      await PanelStateService.updatePanelDataState({ ...target, state: null, clear: true })
    } catch (error) {
      console.error('[PanelStateStore] Failed to clear panel state', error)
    }
  }

  async function savePanelState(request: PanelStateSaveRequest): Promise<void> {
    const { windowLabel, panelId, panelState } = request
    const key = panelSnapshotKey(windowLabel, request.dockviewKey, panelId)
    const existing = snapshots.value[key]
    const dockviewKey = request.dockviewKey || existing?.dockviewKey || null
    const componentName = request.componentName ?? existing?.componentName ?? panelId
    if (panelState === null) {
      delete snapshots.value[key]
      return clearPanel({ windowLabel, dockviewKey, panelId, componentName })
    }
    const merged = mergePanelState(existing?.panelState, panelState)
    snapshots.value[key] = { dockviewKey, panelId, componentName, ...(merged ? { panelState: merged } : {}) }
    if (!panelState) return
    const target = { windowLabel, dockviewKey, panelId, componentName }
    try {
      if ('ui' in panelState) await PanelStateService.updatePanelUiState({ ...target, state: panelState.ui ?? null })
      if ('data' in panelState) await PanelStateService.updatePanelDataState({ ...target, state: panelState.data ?? null })
    } catch (error) {
      console.error('[PanelStateStore] Failed to persist panel state', error)
    }
  }

  /** Panels load their states when they mount, so a session has nothing to load up front. */
  const hydrate = async (): Promise<void> => undefined

  function dehydrate(): void {
    session += 1
    snapshots.value = {}
    hydratedWindows.clear()
    loads.clear()
  }

  return { snapshots, ensureWindowHydrated, getSnapshot, savePanelState, hydrate, dehydrate }
})
