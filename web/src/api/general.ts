// Settings, releases, system statistics, user guides, dock layouts and panel states: the
// desktop program's general command module.
import { listen } from '@/shell'
import { call, quiet } from './call'
import type { AppSettingsRecord, AppSettingsUpdateRequest, RollbackDownloadProgress } from './types'

export const updateDockviewLayout = (layoutDto: unknown) => call<null>('update_dockview_layout', { layoutDto })
export const getWindowDockviewLayoutForKey = (req: { windowLabel: string; layoutKey: string }) =>
  call<unknown | null>('get_window_dockview_layout_for_key', { req })

export const updatePanelUiState = (dto: unknown) => call<null>('update_panel_ui_state', { dto })
export const updatePanelDataState = (dto: unknown) => call<null>('update_panel_data_state', { dto })
export const getCurrentWindowPanelState = (req: { windowLabel: string }) =>
  call<Record<string, unknown> | null>('get_current_window_panel_state', { req })

export const fetchReleaseJson = (url: string) => call<string>('fetch_release_json', { url })
// The updater's own diagnostics and log: their callers log a failure themselves, and a
// toast for each would greet the trader at every sign-in without anything to act on.
export const getUpdateRuntimeDiagnostics = () =>
  call<Record<string, unknown>>('get_update_runtime_diagnostics', undefined, quiet)
export const appendUpdateRuntimeLog = (phase: string, payload: Record<string, unknown>) =>
  call<string>('append_update_runtime_log', { phase, payload }, quiet)
export const prepareUpdateInstall = () => call<null>('prepare_update_install')
export const requestUpdateRestart = () => call<null>('request_update_restart')

/** Downloads a rollback installer; progress events reach `onProgress` only while the call runs. */
export async function downloadRollbackInstaller(
  url: string,
  version: string,
  onProgress?: (progress: RollbackDownloadProgress) => void,
): Promise<string> {
  const unlisten = onProgress
    ? await listen('rollback-download-progress', (payload) => onProgress(payload as RollbackDownloadProgress))
    : undefined
  try {
    return await call<string>('download_rollback_installer', { url, version })
  } finally {
    unlisten?.()
  }
}

export const getAppSettings = () => call<AppSettingsRecord>('get_app_settings', undefined, quiet)
export const changeTheme = (newTheme: string) => call<null>('change_theme', { req: { new_theme: newTheme } })
export const changeLanguage = (newLanguage: string) =>
  call<null>('change_language', { req: { new_language: newLanguage } })
/** `silently`: the caller reports a refusal itself. */
export const updateAppSettings = (req: AppSettingsUpdateRequest, silently = false) =>
  call<null>('update_app_settings', { req }, silently)

export const getSystemStats = () => call<unknown>('system_stats')
export const getAppStats = () => call<unknown>('app_stats')

export const getUserGuidesFiles = () => call<Record<string, string>>('get_user_guides_files', undefined, quiet)
