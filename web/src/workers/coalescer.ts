// The coalescing core that runs inside a stream worker. Keyed streams keep only the newest
// event per key; ordered streams keep every event in arrival order. Pending events go back
// to the page in batches, FLUSH_INTERVAL_MS after the first one started waiting, or at once
// when FLUSH_COUNT_THRESHOLD of them wait. Kept free of worker globals so tests drive it
// with fake timers.
import { readTopicText, TOPIC_TEXT, type TopicRoute, type TopicText } from './topicRoutes'

export const FLUSH_INTERVAL_MS = 22
export const FLUSH_COUNT_THRESHOLD = 500

export interface WorkerMessage<P = unknown> {
  type: string
  payload: P
}

export interface KeyedStream {
  /** Message type of one incoming event. */
  event: string
  /** Message type of the outgoing batch: a record from key to newest event. */
  batch: string
  /** The event's raw key; it is trimmed, and an empty key drops the event. */
  keyOf(payload: any): unknown
  /** How the page hands a drained slice on: as a record by key, or as a list in key order. */
  delivery: 'record' | 'list'
  /** The event's version number, where the stream has one: a waiting event with a higher
   *  one is never replaced by a late arrival. Without it the newest arrival wins. */
  seqOf?(payload: any): number | undefined
}

export interface OrderedStream {
  event: string
  /** Message type of the outgoing batch: a list of events, oldest first. */
  batch: string
}

export interface StreamSet {
  keyed: readonly KeyedStream[]
  ordered: readonly OrderedStream[]
  /** Largest batch the stream set allows; one message carries at most this or the flush threshold. */
  maxBatchSize: number
  /** The topics whose events feed the streams. */
  routes: readonly TopicRoute[]
}

/** The trimmed key, or null when there is none to coalesce under. */
export function coalescingKey(raw: unknown): string | null {
  if (typeof raw !== 'string') return null
  const key = raw.trim()
  return key === '' ? null : key
}

/** Puts `event` under `key` unless a waiting event there carries a higher version. */
export function keepNewer(pending: Map<string, unknown>, key: string, event: unknown, seqOf: KeyedStream['seqOf']): void {
  if (seqOf && pending.has(key)) {
    const waiting = seqOf(pending.get(key))
    const arriving = seqOf(event)
    if (typeof waiting === 'number' && typeof arriving === 'number' && arriving < waiting) return
  }
  pending.set(key, event)
}

export interface Coalescer {
  /** Takes one message from the page: one event, or a text route's run of events. */
  accept(message: WorkerMessage | null | undefined): void
  /** Takes what one page post carried: one message, or the messages of one page task in order. */
  acceptPosted(data: WorkerMessage | WorkerMessage[] | null | undefined): void
  /** Number of events waiting for a flush. */
  pendingCount(): number
}

export function createCoalescer(streams: StreamSet, post: (message: WorkerMessage) => void): Coalescer {
  const perMessage = Math.min(streams.maxBatchSize, FLUSH_COUNT_THRESHOLD)
  const keyed = new Map(streams.keyed.map((s) => [s.event, { stream: s, pending: new Map<string, unknown>() }]))
  const ordered = new Map(streams.ordered.map((s) => [s.event, { stream: s, pending: [] as unknown[] }]))
  let flushQueued = false
  let timer: ReturnType<typeof setTimeout> | null = null

  const pendingCount = () => {
    let total = 0
    for (const { pending } of keyed.values()) total += pending.size
    for (const { pending } of ordered.values()) total += pending.length
    return total
  }

  const flush = () => {
    flushQueued = false
    for (const { stream, pending } of keyed.values()) {
      const batch: Record<string, unknown> = {}
      let taken = 0
      for (const [key, value] of pending) {
        if (taken === perMessage) break
        batch[key] = value
        pending.delete(key)
        taken++
      }
      if (taken > 0) post({ type: stream.batch, payload: batch })
    }
    for (const { stream, pending } of ordered.values()) {
      const batch = pending.splice(0, perMessage)
      if (batch.length > 0) post({ type: stream.batch, payload: batch })
    }
    if (pendingCount() > 0) scheduleFlush()
  }

  const scheduleFlush = () => {
    if (pendingCount() >= FLUSH_COUNT_THRESHOLD) {
      if (timer !== null) {
        clearTimeout(timer)
        timer = null
      }
      if (!flushQueued) {
        flushQueued = true
        setTimeout(flush, 0)
      }
      return
    }
    // Later events never stretch the window opened by the first waiting one.
    if (timer !== null) return
    timer = setTimeout(() => {
      timer = null
      if (!flushQueued) {
        flushQueued = true
        flush()
      }
    }, FLUSH_INTERVAL_MS)
  }

  const coalescer: Coalescer = {
    acceptPosted(data) {
      if (Array.isArray(data)) for (const message of data) coalescer.accept(message)
      else coalescer.accept(data)
    },
    accept(message) {
      if (!message || typeof message !== 'object') return
      if (message.type === TOPIC_TEXT) return readTopicText(streams.routes, message.payload as TopicText, coalescer.accept)
      const keyedSlot = keyed.get(message.type)
      const orderedSlot = ordered.get(message.type)
      if (keyedSlot) {
        const key = coalescingKey(keyedSlot.stream.keyOf(message.payload))
        if (key !== null) keepNewer(keyedSlot.pending, key, message.payload, keyedSlot.stream.seqOf)
      } else if (orderedSlot) {
        orderedSlot.pending.push(message.payload)
      } else {
        return
      }
      scheduleFlush()
    },
    pendingCount,
  }
  return coalescer
}
