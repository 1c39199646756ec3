import type { ConnectionStatus } from '@/events/listeners'
import type { WorkerRelaunch } from '@/shared/events.generated'
import { isLinkDown } from '@/stores/wsConnection'

export type ConnectionLook = 'weak' | 'busy' | 'good' | 'bad' | 'neutral'

export const WEAK_RTT_MS = 500

/** A message of the catalogue by its key and values, turned into text only when shown. */
export interface CatalogueText {
  key: string
  values?: Record<string, unknown>
}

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

/** Why the link is in its state, when the worker named a cause the trader can act on. */
function causeText(status: ConnectionStatus, reason: string | null): CatalogueText | null {
  if (!reason || status === 'connecting') return null
  if (status === 'connected' && reason !== 'pong_recovered') return null
  return { key: `brokerLink.cause.${reason}` }
}

/** What the program does next, and what that means for the trader. */
function nextText(status: ConnectionStatus): CatalogueText | null {
  if (status === 'reconnecting') return { key: 'brokerLink.next.reconnecting' }
  if (status === 'disconnected' || status === 'failed') return { key: 'brokerLink.next.down' }
  return null
}

function figuresText(rttMs: number | null, missedPongs: number, streak: number): CatalogueText {
  if (rttMs === null) return { key: 'brokerLink.missedHeartbeats', values: { count: missedPongs, streak } }
  return { key: 'brokerLink.figures', values: { value: rttMs, count: missedPongs, streak } }
}

export interface ConnectionFacts {
  status: ConnectionStatus
  reason: string | null
  rttMs: number | null
  missedPongs: number
  streak: number
}

/** The lines of the connection tooltip, in order: state, cause, what happens next, figures. */
export function connectionLines(facts: ConnectionFacts): CatalogueText[] {
  const label = connectionBadge(facts.status, facts.rttMs).label
  const lines: (CatalogueText | null)[] = [
    { key: `brokerLink.status.${label}` },
    causeText(facts.status, facts.reason),
    nextText(facts.status),
    facts.status === 'connected' ? figuresText(facts.rttMs, facts.missedPongs, facts.streak) : null,
  ]
  return lines.filter((line): line is CatalogueText => line !== null)
}

export type ConnectionNotice = 'lost' | 'back'

/**
 * Tells once when a signed-in session's link drops and once when it is back: a drop the
 * program asked for (a log-out) is no news, and a link never up before is not "lost".
 */
export function createConnectionNotices(): (status: ConnectionStatus, reason: string | null, signedIn: boolean) => ConnectionNotice | null {
  let wasUp = false
  let announcedLost = false
  return (status, reason, signedIn) => {
    if (status === 'unknown') {
      // a session ended: the next one starts afresh
      wasUp = false
      announcedLost = false
      return null
    }
    if (status === 'connected') {
      wasUp = true
      if (!announcedLost) return null
      announcedLost = false
      return 'back'
    }
    if (!isLinkDown(status) || !signedIn || !wasUp || announcedLost || reason === 'local_shutdown') return null
    announcedLost = true
    return 'lost'
  }
}

/** The footer's line on a worker being started again, as a translation key and its values. */
export function relaunchText(
  relaunch: WorkerRelaunch | null,
): { key: string; values: { attempt: number; limit: number } } | null {
  if (!relaunch) return null
  const values = { attempt: relaunch.attempt, limit: relaunch.limit }
  return { key: relaunch.given_up ? 'windowFooter.workerRelaunchGivenUp' : 'windowFooter.workerRelaunching', values }
}
