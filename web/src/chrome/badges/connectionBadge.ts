import type { ConnectionStatus } from '@/events/listeners'
import type { WorkerRelaunch } from '@/shared/events.generated'

export type ConnectionLook = 'weak' | 'busy' | 'good' | 'bad' | 'neutral'

export const WEAK_RTT_MS = 500

/** "connecting" while the store has heard nothing since it started listening. */
export function effectiveStatus(status: ConnectionStatus, listening: boolean): ConnectionStatus {
  return status === 'unknown' && listening ? 'connecting' : status
}

export function connectionBadge(status: ConnectionStatus, rttMs: number | null): { look: ConnectionLook; label: string } {
  if (status === 'connected' && rttMs !== null && rttMs > WEAK_RTT_MS) return { look: 'weak', label: 'weak' }
  if (status === 'connecting' || status === 'reconnecting') return { look: 'busy', label: status }
  if (status === 'connected') return { look: 'good', label: status }
  if (status === 'disconnected' || status === 'failed') return { look: 'bad', label: status }
  return { look: 'neutral', label: 'unknown' }
}

export function connectionDetails(rttMs: number | null, missedPongs: number, streak: number): string {
  const rtt = rttMs === null ? '' : `RTT: ${rttMs} ms • `
  return `${rtt}Missed pongs: ${missedPongs} (current: ${streak})`
}

/** The footer's line on a worker being started again, as a translation key and its values. */
export function relaunchText(
  relaunch: WorkerRelaunch | null,
): { key: string; values: { attempt: number; limit: number } } | null {
  if (!relaunch) return null
  const values = { attempt: relaunch.attempt, limit: relaunch.limit }
  return { key: relaunch.given_up ? 'windowFooter.workerRelaunchGivenUp' : 'windowFooter.workerRelaunching', values }
}
