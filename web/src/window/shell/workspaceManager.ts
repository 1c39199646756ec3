// The workspace manager: lists the trader's workspaces and creates, renames, deletes,
// resets and switches them. A change that touches the active workspace first sends this
// window's live layout and shell, then reloads the page under the workspace it ends in.
import { computed, reactive } from 'vue'
import * as bridge from '@/api/windows'
import { setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import { flushCurrentWindowDockviewLayout } from '@/dockview/layoutSaves'
import { saveWindowShellSnapshot, type WindowShellSnapshot } from './shellStorage'

export interface WorkspaceSummary {
  workspaceId: string
  isActive: boolean
}

export const DEFAULT_WORKSPACE_ID = 'default'

/** Texts of one confirmation, as catalogue keys with the workspace id to fill in. */
export interface ConfirmRequest {
  title: string
  content: string
  positive: string
  workspaceId?: string
}

export interface WorkspaceManagerDeps {
  /** Asks the trader; runs `action` on confirmation; stays open while `action` fails. */
  confirm(request: ConfirmRequest, action: () => Promise<void>): void
  /** Restarts the page under `workspaceId`. */
  reload(): void
  shellSnapshot(): WindowShellSnapshot
}

/** Sends the live layout and the shell of this window before a workspace change. */
export async function flushCurrentWorkspaceFrontendState(snapshot: WindowShellSnapshot): Promise<void> {
  await Promise.all([flushCurrentWindowDockviewLayout(), saveWindowShellSnapshot(snapshot)])
}

export function reloadUnderWorkspace(workspaceId: string, reload: () => void): void {
  setSessionWorkspaceId(workspaceId)
  reload()
}

export function createWorkspaceManager(deps: WorkspaceManagerDeps) {
  const state = reactive({ workspaces: [] as WorkspaceSummary[], selectedId: '', newId: '', renameId: '' })

  const listed = (id: string) => state.workspaces.some((w) => w.workspaceId === id)
  const activeId = () => state.workspaces.find((w) => w.isActive)?.workspaceId ?? ''
  const selectedListed = computed(() => !!state.selectedId && listed(state.selectedId))
  const canAdd = computed(() => state.newId.trim() !== '')
  const canRename = computed(
    () => selectedListed.value && state.selectedId !== DEFAULT_WORKSPACE_ID && state.renameId.trim() !== '',
  )
  const canDelete = computed(
    () => selectedListed.value && state.selectedId !== DEFAULT_WORKSPACE_ID && state.selectedId !== activeId(),
  )
  const canResetSelected = selectedListed

  function select(id: string): void {
    state.selectedId = id
    state.renameId = id
  }

  async function refresh(selectId?: string): Promise<void> {
    state.workspaces = ((await bridge.listWorkspaces()) as WorkspaceSummary[]) ?? []
    select(selectId ?? (activeId() || state.workspaces[0]?.workspaceId || ''))
  }

  const reloadUnder = (id: string) => reloadUnderWorkspace(id, deps.reload)
  const flush = () => flushCurrentWorkspaceFrontendState(deps.shellSnapshot())

  async function add(): Promise<void> {
    const id = state.newId.trim()
    if (!id) return
    await bridge.createWorkspace({ workspaceId: id })
    await refresh(id)
    state.newId = ''
  }

  async function rename(): Promise<void> {
    const from = state.selectedId
    const to = state.renameId.trim()
    if (!from || !to) return
    if (from === activeId()) await flush()
    const renamed = (await bridge.renameWorkspace({ workspaceId: from, newWorkspaceId: to })) as WorkspaceSummary
    if (renamed?.isActive) return reloadUnder(renamed.workspaceId)
    await refresh(to)
  }

  function remove(): void {
    const id = state.selectedId
    deps.confirm({ title: 'workspaceDialog.delete.title', content: 'workspaceDialog.delete.content', positive: 'workspaceDialog.actions.delete', workspaceId: id }, async () => {
      await bridge.deleteWorkspace({ workspaceId: id })
      await refresh()
    })
  }

  function resetSelected(): void {
    const id = state.selectedId.trim()
    if (!id) return
    const content = id === activeId() ? 'workspaceDialog.resetSelected.contentActive' : 'workspaceDialog.resetSelected.content'
    deps.confirm({ title: 'workspaceDialog.resetSelected.title', content, positive: 'workspaceDialog.actions.resetSelected', workspaceId: id }, async () => {
      const reset = (await bridge.resetWorkspace({ workspaceId: id })) as WorkspaceSummary
      if (reset?.isActive) return reloadUnder(reset.workspaceId)
      await refresh(id)
    })
  }

  function resetAll(): void {
    deps.confirm({ title: 'workspaceDialog.resetAll.title', content: 'workspaceDialog.resetAll.content', positive: 'workspaceDialog.actions.resetAll' }, async () => {
      await bridge.resetAllWorkspaces()
      reloadUnder(DEFAULT_WORKSPACE_ID)
    })
  }

  /** The dialog's confirm button; resolves true when the dialog may close. */
  async function switchToSelected(): Promise<boolean> {
    const id = state.selectedId.trim()
    if (!id || id === activeId()) return true
    try {
      await flush()
      await bridge.switchWorkspace({ workspaceId: id })
    } catch {
      return false // the bridge has shown the failure; the dialog stays
    }
    reloadUnder(id)
    return true
  }

  return { state, canAdd, canRename, canDelete, canResetSelected, activeId, select, refresh, add, rename, remove, resetSelected, resetAll, switchToSelected }
}

export type WorkspaceManager = ReturnType<typeof createWorkspaceManager>
