// The page's receiving end of the desktop program's events: one generic listening operation
// that stamps each event's latency record on arrival.
import { listen, type Unlisten } from '@/shell'

export type FrontendTopic =
  | 'frontend:persistence:request'
  | 'frontend:layout:update'
  | 'frontend:auth:login-startup'
  | 'frontend:orders:audit'
export type WsTopic =
  | 'trade:ws:telemetry'
  | 'trade:md:price'
  | 'trade:md:price-metadata'
  | 'trade:md:dom'
  | 'trade:md:greeks'
  | 'trade:md:surface'
  | 'trade:trades:fills'
  | 'trade:orders'
  | 'trade:order-alerts'
  | 'trade:positions'
export type ErrorTopic = 'sys:error'
export type AppEventTopic = FrontendTopic | WsTopic | ErrorTopic

export interface AppEvent {
  kind: string
  [member: string]: unknown
}

export const LATENCY_MARKS = [
  'zelk_received_ms',
  'sent_to_nats_ms',
  'backend_received_ms',
  'compute_started_ms',
  'compute_finished_ms',
  'backend_emitted_ms',
  'frontend_received_ms',
  'frontend_rendered_ms',
] as const

export type PipelineTimestamps = Partial<Record<(typeof LATENCY_MARKS)[number], number | bigint | null>>

/** Where each kind keeps its latency record, as a path of members. */
const LATENCY_PATHS: Record<string, string[]> = {
  'trade-md-price-update': ['mdp', 'latency'],
  'trade-md-dom-price-update': ['dom', 'latency'],
  'trade-md-greeks-update': ['greeks', 'latency'],
  'trade-md-surface-batch-update': ['batch', 'latency'],
  'trade-fill-update': ['fill', 'fill', 'latency'],
  'trade-fill-normalization-update': ['fill', 'fill', 'latency'],
  'trade-order-update': ['order', 'order', 'latency'],
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

export function latencyRecordOf(event: unknown): Record<string, unknown> | null {
  if (!isRecord(event) || typeof event.kind !== 'string') return null
  const path = LATENCY_PATHS[event.kind]
  if (!path) return null
  let node: unknown = event
  for (const member of path) {
    if (!isRecord(node)) return null
    node = node[member]
  }
  return isRecord(node) ? node : null
}

/** Keeps null and 64-bit integers, truncates finite numbers, drops everything else. */
function normaliseMark(value: unknown): { keep: boolean; value?: number | bigint | null } {
  if (value === null) return { keep: true, value: null }
  if (typeof value === 'bigint') return { keep: true, value }
  if (typeof value === 'number' && Number.isFinite(value)) return { keep: true, value: Math.trunc(value) }
  return { keep: false }
}

/** Normalises the event's latency marks in place and stamps `frontend_received_ms`. */
export function tagLatencyOnReceipt(event: unknown, now = Date.now()): void {
  const latency = latencyRecordOf(event)
  if (!latency) return
  for (const mark of LATENCY_MARKS) {
    const { keep, value } = normaliseMark(latency[mark])
    if (keep) latency[mark] = value
    else delete latency[mark]
  }
  latency.frontend_received_ms = now
}

export function markFrontendRendered(latency: PipelineTimestamps | null | undefined): void {
  if (latency) latency.frontend_rendered_ms = Date.now()
}

/** Attaches `handler` to one topic; resolves with the shell's detach function. */
export function listenAppEvent<E = AppEvent>(
  topic: AppEventTopic | 'rollback-download-progress',
  handler: (event: E) => void | Promise<void>,
): Promise<Unlisten> {
  return listen(topic, async (payload) => {
    tagLatencyOnReceipt(payload)
    await handler(payload as E)
  })
}
