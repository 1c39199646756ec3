// Moving one tab group into a window of its own: its single-group layout, and its panels'
// saved states re-keyed to the new window.
import type { GridNode, SerializedLayout } from '@/dockview/layout'
import type { PanelSnapshot, PanelState, usePanelStateStore } from '@/panels/panelStateStore'

function findLeaf(node: GridNode, groupId: string): Extract<GridNode, { type: 'leaf' }> | null {
  if (node.type === 'leaf') return node.data.id === groupId ? node : null
  for (const child of node.data) {
    const found = findLeaf(child, groupId)
    if (found) return found
  }
  return null
}

/** The layout holding only group `groupId` of `whole`, in the same grid size. */
export function extractGroupLayout(container: { toJSON(): unknown }, groupId: string): SerializedLayout {
  const whole = container.toJSON() as SerializedLayout
  const leaf = findLeaf(whole.grid.root, groupId)
  if (!leaf) throw new Error(`Group ${groupId} not found`)
  const panels = Object.fromEntries(leaf.data.views.filter((id) => id in whole.panels).map((id) => [id, whole.panels[id]]))
  const { width, height, orientation } = whole.grid
  return {
    grid: { root: { type: 'branch', data: [leaf], size: whole.grid.root.size ?? width }, width, height, orientation },
    panels,
    activeGroup: groupId,
  }
}

type PanelStateStore = ReturnType<typeof usePanelStateStore>

export interface PopupPanelStateRequest {
  layout: SerializedLayout
  parentWindowLabel: string
  newWindowLabel: string
  layoutKey: string
  store: PanelStateStore
  activeDockviewKey: string | null
}

const isEmptyState = (state: PanelState | undefined | null) => !state || (state.ui == null && state.data == null)

/**
 * The panel-state map the new window starts from; the states are stored under the new
 * window and cleared from the parent before the window opens.
 */
export async function preparePanelStateForPopup(request: PopupPanelStateRequest): Promise<Record<string, PanelSnapshot>> {
  const { layout, parentWindowLabel, newWindowLabel, layoutKey, store, activeDockviewKey } = request
  const map: Record<string, PanelSnapshot> = {}
  const saves: Promise<void>[] = []
  for (const panelId of Object.keys(layout.panels)) {
    const snapshot =
      store.getSnapshot(parentWindowLabel, activeDockviewKey, panelId) ??
      Object.values(store.snapshots).find((s) => s.panelId === panelId) ??
      null
    const componentName = layout.panels[panelId].contentComponent ?? snapshot?.componentName ?? panelId
    const panelState = snapshot?.panelState
    map[`${newWindowLabel}:${layoutKey}:${panelId}`] = { dockviewKey: layoutKey, panelId, componentName, panelState: panelState ?? null }
    if (isEmptyState(panelState)) continue
    saves.push(store.savePanelState({ windowLabel: newWindowLabel, dockviewKey: layoutKey, panelId, componentName, panelState }))
    if (snapshot) {
      const parentKey = snapshot.dockviewKey ?? activeDockviewKey
      saves.push(store.savePanelState({ windowLabel: parentWindowLabel, dockviewKey: parentKey, panelId, componentName, panelState: null }))
    }
  }
  await Promise.all(saves)
  return map
}
