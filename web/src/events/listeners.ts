// One small listener per topic or event kind, each handing events on to their consumer.
import type { Unlisten } from '@/shell'
import type { ApiError } from '@/api/types'
import type { WorkerRelaunch } from '@/shared/events.generated'
import { showApiError } from '@/errors/notify'
import { displayFrames } from '@/workers/batchDrain'
import { listenAppEvent, type AppEvent, type AppEventTopic } from './appEvents'

function listenKind<E extends AppEvent>(topic: AppEventTopic, kind: string, handler: (event: E) => void) {
  return listenAppEvent<AppEvent>(topic, (event) => {
    if (event?.kind === kind) return handler(event as E)
  })
}

export const listenOrderAuditEvents = (handler: (event: AppEvent) => void) =>
  listenKind('frontend:orders:audit', 'order-audit-event-appended', handler)
export const listenOrderAlerts = (handler: (event: AppEvent) => void) =>
  listenKind('trade:order-alerts', 'trade-order-alert-update', handler)
export const listenTradeMdPriceMetadata = (handler: (event: AppEvent) => void) =>
  listenKind('trade:md:price-metadata', 'trade-md-price-metadata-update', handler)
export const listenTradeMdGreeks = (handler: (event: AppEvent) => void) =>
  listenKind('trade:md:greeks', 'trade-md-greeks-update', handler)

export const extractMarketDataGreeks = (event: AppEvent): unknown => event.greeks

export const listenTradeMdSurface = (handler: (updates: unknown[]) => void) =>
  listenKind('trade:md:surface', 'trade-md-surface-batch-update', (event) => {
    const updates = (event.batch as { updates?: unknown[] } | undefined)?.updates
    handler(Array.isArray(updates) ? updates : [])
  })

/** Recoverable token expiry: the worker signs in again by itself, so it is never toasted. */
export function shouldSuppressRecoverableWsError(error: Partial<ApiError> | null | undefined): boolean {
  return typeof error?.errorCode === 'string' && error.errorCode.trim().toUpperCase() === 'SOCKET0009'
}

export function listenWsErrors(handler?: (error: ApiError) => void): Promise<Unlisten> {
  return listenKind('sys:error', 'system-error', (event) => {
    const error = event.error as ApiError
    if (handler) handler(error)
    else if (!shouldSuppressRecoverableWsError(error)) showApiError(error)
  })
}

export type ConnectionStatus = 'connecting' | 'connected' | 'reconnecting' | 'disconnected' | 'failed' | 'unknown'

export interface TradeWsSnapshot {
  status?: ConnectionStatus
  reason?: string | null
  relaunch?: WorkerRelaunch | null
  rttMs?: number | null
  consecutiveMissedPongs?: number
  totalMissedPongs?: number
}

export const listenTradeWs = (handler: (event: AppEvent) => void) => listenAppEvent<AppEvent>('trade:ws:telemetry', handler)

/** The connection summary one telemetry event carries, or null for other kinds. */
export function tradeWsConnectionEvent(event: AppEvent): TradeWsSnapshot | null {
  if (event.kind === 'trade-ws-status') {
    const inner = (event.event ?? {}) as { status?: unknown; reason_code?: unknown; relaunch?: WorkerRelaunch | null }
    const status = (typeof inner.status === 'string' && inner.status ? inner.status : 'unknown') as ConnectionStatus
    const reason = inner.reason_code === undefined || inner.reason_code === null ? null : String(inner.reason_code)
    console.info('[TradeWsEvents] trade-ws-status', status, inner.status, reason)
    return { status, reason, relaunch: inner.relaunch ?? null }
  }
  if (event.kind === 'trade-ws-ping-stats') {
    const stats = (event.stats ?? {}) as Record<string, number>
    return {
      rttMs: stats.rtt_ms,
      consecutiveMissedPongs: stats.consecutive_missed_pongs,
      totalMissedPongs: stats.total_missed_pongs,
    }
  }
  return null
}

const positionKinds = new Set(['trade-position-update', 'trade-position-removal'])

/**
 * Position events gathered per display frame and handed on as one list, oldest first: the
 * rows of each packet, then the rows of its account that the packet no longer holds.
 */
export async function listenTraderPositionsBatch(handler: (events: AppEvent[]) => void): Promise<Unlisten> {
  let pending: AppEvent[] = []
  let frame: number | null = null
  const flush = () => {
    if (pending.length === 0) return
    const batch = pending
    pending = []
    void handler(batch)
  }
  const detach = await listenAppEvent<AppEvent>('trade:positions', (event) => {
    if (!positionKinds.has(event?.kind as string)) return
    pending.push(event)
    frame ??= displayFrames.request(() => {
      frame = null
      flush()
    })
  })
  return () => {
    detach()
    if (frame !== null) displayFrames.cancel(frame)
    frame = null
    flush()
  }
}
