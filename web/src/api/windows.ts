import { call } from './call'
import type { OpenWindowRequest, OpenWindowResponse } from './types'

export const openWindow = (request: OpenWindowRequest) => call<OpenWindowResponse>('open_window', { request })
export const showWindowByLabel = (req: { windowLabel: string }) => call<null>('show_window_by_label', { req })
export const updateWindowShellState = (req: unknown) => call<null>('update_window_shell_state', { req })
export const getCurrentWindowShellState = (req: { windowLabel: string }) =>
  call<unknown | null>('get_current_window_shell_state', { req })

export const listWorkspaces = () => call<unknown[]>('list_workspaces')
export const switchWorkspace = (req: { workspaceId: string }) => call<unknown>('switch_workspace', { req })
export const createWorkspace = (req: { workspaceId: string }) => call<unknown>('create_workspace', { req })
export const renameWorkspace = (req: { workspaceId: string; newWorkspaceId: string }) =>
  call<unknown>('rename_workspace', { req })
export const deleteWorkspace = (req: { workspaceId: string }) => call<null>('delete_workspace', { req })
export const resetWorkspace = (req: { workspaceId: string }) => call<unknown>('reset_workspace', { req })
export const resetAllWorkspaces = () => call<unknown>('reset_all_workspaces')
