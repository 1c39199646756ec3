// Settings, releases, system statistics, user guides, dock layouts and panel states: the
// desktop program's general command module.
import { listen } from '@/shell'
import * as commands from '@/shared/events.generated'
import type { AppSettingsUpdateRequest, JsonValue, Language, RollbackDownloadProgress, Theme } from '@/shared/events.generated'
import { quiet } from './call'
import type { AppSettingsRecord } from './types'

export {
  getCurrentWindowPanelState,
  getWindowDockviewLayoutForKey,
  prepareUpdateInstall,
  requestUpdateRestart,
  updateDockviewLayout,
  updatePanelDataState,
  updatePanelUiState,
} from '@/shared/events.generated'

// The updater's own diagnostics and log: their callers log a failure themselves, and a
// toast for each would greet the trader at every sign-in without anything to act on.
export const getUpdateRuntimeDiagnostics = () => commands.getUpdateRuntimeDiagnostics(quiet)
export const appendUpdateRuntimeLog = (phase: string, payload: JsonValue) =>
  commands.appendUpdateRuntimeLog(phase, payload, quiet)
// The Recovery card shows its own line for a failed check or download, and a channel
// without history (ENOENT) is no failure at all.
export const fetchReleaseJson = (url: string) => commands.fetchReleaseJson(url, quiet)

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
    return await commands.downloadRollbackInstaller(url, version, quiet)
  } finally {
    unlisten?.()
  }
}

/** The settings payload: a JSON object of camel-case members. */
export const getAppSettings = () => commands.getAppSettings(quiet) as Promise<AppSettingsRecord>
export const changeTheme = (newTheme: Theme) => commands.changeTheme({ new_theme: newTheme })
export const changeLanguage = (newLanguage: Language) => commands.changeLanguage({ new_language: newLanguage })
/** `silently`: the caller reports a refusal itself. */
export const updateAppSettings = (req: AppSettingsUpdateRequest, silently = false) =>
  commands.updateAppSettings(req, silently)

export { appStats as getAppStats, systemStats as getSystemStats } from '@/shared/events.generated'

export const getUserGuidesFiles = () => commands.getUserGuidesFiles(quiet)
