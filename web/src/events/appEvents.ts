// The page's receiving end of the desktop program's events: one generic listening operation
// that stamps each event's latency record on arrival.
import { listen, type Unlisten } from '@/shell'
import { latencyMarks, latencyPaths, type AppEventTopic, type PipelineTimestamps } from '@/shared/events.generated'

export type { AppEventTopic } from '@/shared/events.generated'

export interface AppEvent {
  kind: string
  [member: string]: unknown
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

export function latencyRecordOf(event: unknown): Record<string, unknown> | null {
  if (!isRecord(event) || typeof event.kind !== 'string') return null
  const path = latencyPaths[event.kind as keyof typeof latencyPaths]
  if (!path) return null
  let node: unknown = event
  for (const member of path) {
    if (!isRecord(node)) return null
    node = node[member]
  }
  return isRecord(node) ? node : null
}

/** Keeps null, truncates finite numbers, drops everything else (see the module's 64-bit rule). */
function normaliseMark(value: unknown): { keep: boolean; value?: number | null } {
  if (value === null) return { keep: true, value: null }
  if (typeof value === 'bigint') return { keep: true, value: Number(value) }
  if (typeof value === 'number' && Number.isFinite(value)) return { keep: true, value: Math.trunc(value) }
  return { keep: false }
}

/** Normalises the event's latency marks in place and stamps `frontend_received_ms`. */
export function tagLatencyOnReceipt(event: unknown, now = Date.now()): void {
  const latency = latencyRecordOf(event)
  if (!latency) return
  for (const mark of latencyMarks) {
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
