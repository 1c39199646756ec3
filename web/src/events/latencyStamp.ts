// The arrival stamp of an event's latency record, wherever the event is read: on the page's
// thread for events handed on one by one, in a stream worker for events that reach it as text.
import { latencyMarks, latencyPaths } from '@/shared/events.generated'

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

/** Keeps null, truncates finite numbers, drops everything else (undefined; see the module's
 *  64-bit rule). Runs for every mark of every event, so it builds nothing. */
function normaliseMark(value: unknown): number | null | undefined {
  if (value === null) return null
  if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value) : undefined
  return typeof value === 'bigint' ? Number(value) : undefined
}

/** Normalises the event's latency marks in place and stamps `frontend_received_ms`. */
export function tagLatencyOnReceipt(event: unknown, now = Date.now()): void {
  const latency = latencyRecordOf(event)
  if (!latency) return
  for (const mark of latencyMarks) {
    const given = latency[mark]
    if (given === undefined) continue
    const value = normaliseMark(given)
    if (value === undefined) delete latency[mark]
    else if (value !== given) latency[mark] = value
  }
  latency.frontend_received_ms = now
}
