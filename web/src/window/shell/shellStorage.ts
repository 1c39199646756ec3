// The window's shell (selected sidebar entry, sidebar flags) in the desktop program's
// window-shell cache.
import { getCurrentWindowShellState, updateWindowShellState } from '@/api/windows'
import { getWindowLabel } from '@/api/page'
import { resolvePersistenceWorkspaceId } from '@/bootstrap/windowBootstrap'

export interface WindowShellSnapshot {
  activeMenu: string | null
  collapsed: boolean
  showSidebar: boolean
}

export const loadWindowShellSnapshot = async (): Promise<WindowShellSnapshot | null> =>
  ((await getCurrentWindowShellState({ windowLabel: getWindowLabel() })) as WindowShellSnapshot | null) ?? null

export async function saveWindowShellSnapshot(snapshot: WindowShellSnapshot): Promise<void> {
  const workspaceId = await resolvePersistenceWorkspaceId()
  if (!workspaceId) {
    console.warn('[WindowShellStorage] skip save because workspace id is missing')
    return
  }
  await updateWindowShellState({ windowLabel: getWindowLabel(), workspaceId, snapshot })
}
