// Panel-state saves scoped to the workspace that owns the window.
import { getCurrentWindowPanelState, updatePanelDataState, updatePanelUiState } from '@/api/general'
import type { PanelSnapshot } from '@/api/types'
import type { PanelDataStateDto, PanelUiStateDto } from '@/shared/events.generated'
import { resolvePersistenceWorkspaceId } from '@/bootstrap/windowBootstrap'

export interface PanelStateSave {
  windowLabel: string
  dockviewKey?: string | null
  panelId: string
  componentName?: string
  state?: unknown
  clear?: boolean
}

async function save(kind: 'ui' | 'data', request: PanelStateSave): Promise<void> {
  const workspaceId = await resolvePersistenceWorkspaceId()
  if (!workspaceId) {
    console.warn(`[PanelStateService] skip ${kind === 'ui' ? 'UI' : 'data'} save because workspace id is missing`)
    return
  }
  const state = request.state ?? null
  const clear = request.clear ?? state === null
  const target = {
    label: request.windowLabel,
    workspaceId,
    dockviewKey: request.dockviewKey ?? null,
    panelId: request.panelId,
    ...(request.componentName !== undefined ? { componentName: request.componentName } : {}),
  }
  // A panel's state is its screen's own record, sent as the screen keeps it.
  if (kind === 'ui')
    await updatePanelUiState({ ...target, clearUi: clear, ...(state !== null ? { uiState: state as PanelUiStateDto } : {}) })
  else
    await updatePanelDataState({
      ...target,
      clearData: clear,
      ...(state !== null ? { dataState: state as PanelDataStateDto } : {}),
    })
}

export const PanelStateService = {
  updatePanelUiState: (request: PanelStateSave) => save('ui', request),
  updatePanelDataState: (request: PanelStateSave) => save('data', request),
  getPanelSnapshots: (windowLabel: string) => getCurrentWindowPanelState({ windowLabel }),
  async getPanelSnapshot(query: { windowLabel: string; dockviewKey?: string | null; panelId: string }) {
    const map = (await getCurrentWindowPanelState({ windowLabel: query.windowLabel })) as Record<string, PanelSnapshot> | null
    if (!map) return undefined
    const wantedKey = query.dockviewKey ?? ''
    return Object.values(map).find((s) => (s?.dockviewKey ?? '') === wantedKey && s?.panelId === query.panelId)
  },
}
