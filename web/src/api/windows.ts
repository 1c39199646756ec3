export {
  createWorkspace,
  deleteWorkspace,
  getCurrentWindowShellState,
  listWorkspaces,
  openWindow,
  renameWorkspace,
  resetAllWorkspaces,
  resetWorkspace,
  showWindowByLabel,
  switchWorkspace,
  updateWindowShellState,
} from '@/shared/events.generated'
