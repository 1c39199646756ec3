// Which events of which topics feed a stream worker, and as what message. A topic's events
// reach the worker one message each, or, for a text route, as the JSON text the program sent
// for a run of them: the page hands that on unparsed, and the worker reads it, stamps each
// event with the text's arrival and routes it here, off the page's thread.
import { tagLatencyOnReceipt } from '@/events/latencyStamp'
import type { WorkerMessage } from './coalescer'

export interface TopicRoute {
  topic: string
  /** Per event kind, the message an event becomes; events of other kinds are ignored. */
  forward: Record<string, (event: any) => WorkerMessage>
  /** The topic's events reach the worker as text. */
  asText?: boolean
}

/** The message type of a text route's run of events. */
export const TOPIC_TEXT = 'topic-text'

export interface TopicText {
  topic: string
  /** The JSON text of a list of the topic's events. */
  text: string
  /** When the text reached the page: each of its events' `frontend_received_ms`. */
  receivedMs: number
}

/** The message `event` becomes on `route`, or null for a kind it does not carry. */
export function routed(route: TopicRoute, event: any): WorkerMessage | null {
  const toMessage = event && route.forward[event.kind]
  return toMessage ? toMessage(event) : null
}

/** Hands `accept` the message of each routed event in `run`, in order. An unreadable text is
 *  logged and dropped whole; the next one is read as usual. */
export function readTopicText(routes: readonly TopicRoute[], run: TopicText, accept: (message: WorkerMessage) => void): void {
  const route = routes.find((r) => r.asText && r.topic === run?.topic)
  if (!route) return
  const events = parsedList(run.text)
  if (!events) {
    console.error(`[StreamWorker] unreadable events on ${run.topic}:`, String(run.text).slice(0, 200))
    return
  }
  for (const event of events) {
    tagLatencyOnReceipt(event, run.receivedMs)
    const message = routed(route, event)
    if (message) accept(message)
  }
}

function parsedList(text: unknown): unknown[] | null {
  if (typeof text !== 'string') return null
  try {
    const value: unknown = JSON.parse(text)
    return Array.isArray(value) ? value : null
  } catch {
    return null
  }
}
