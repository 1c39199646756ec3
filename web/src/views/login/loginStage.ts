import type { LoginStartupStatus } from '@/api/types'

export interface StageText {
  key: string
  values?: Record<string, string>
}

/** The progress line under the spinner, by mode and the last status received. */
export function loginStageText(modeId: string | null | undefined, status: LoginStartupStatus | null): StageText | null {
  if (modeId === 'zelk') {
    const authenticating = status?.stage === 'session_authenticating' || status?.stage === 'startup_settled'
    return { key: authenticating ? 'loginStartup.zelkStageAuthenticating' : 'loginStartup.zelkStageAdapterStarting' }
  }
  if (modeId === 'vj') {
    if (status?.stage !== 'connections_connecting') return { key: 'loginStartup.vjStageAdapterStarting' }
    const names = status.connecting_connection_names ?? []
    return names.length
      ? { key: 'loginStartup.vjStageConnectingNames', values: { names: names.join(', ') } }
      : { key: 'loginStartup.vjStageConnecting' }
  }
  return null
}

/** Modes whose sign-in publishes progress. */
export const reportsProgress = (modeId: string | null | undefined) => modeId === 'zelk' || modeId === 'vj'
