// The page's receiving end of the desktop program's events: one generic listening operation
// that stamps each event's latency record on arrival.
import { listen, listenText, type Unlisten } from '@/shell'
import type { AppEventTopic, PipelineTimestamps } from '@/shared/events.generated'
import { tagLatencyOnReceipt } from './latencyStamp'

export type { AppEventTopic } from '@/shared/events.generated'

export interface AppEvent {
  kind: string
  [member: string]: unknown
}

export function markFrontendRendered(latency: PipelineTimestamps | null | undefined): void {
  if (latency) latency.frontend_rendered_ms = Date.now()
}

/** Attaches `handler` to one topic; resolves with the shell's detach function. */
export function listenAppEvent<E = AppEvent>(
  topic: AppEventTopic | 'rollback-download-progress',
  handler: (event: E) => void | Promise<void>,
): Promise<Unlisten> {
  // A plain function: it runs for every event of the busiest streams, and an async one would
  // make a promise for each.
  return listen(topic, (payload) => {
    tagLatencyOnReceipt(payload)
    void handler(payload as E)
  })
}

/**
 * Attaches `handler` to one topic's events as the program sends them, the JSON text of a run
 * of them, unparsed; with the text comes the time it arrived, which is every one of its
 * events' `frontend_received_ms` once a reader stamps them (`tagLatencyOnReceipt`).
 */
export function listenAppEventText(topic: AppEventTopic, handler: (text: string, receivedMs: number) => void): Promise<Unlisten> {
  return listenText(topic, (text) => handler(text, Date.now()))
}
