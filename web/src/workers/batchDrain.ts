// The page side of a stream worker: batches from the worker wait here and are handed to the
// subscribers once per display frame, at most a per-frame budget per stream that grows with
// the backlog, so a burst never turns into one long frame.
import { keepNewer, type KeyedStream, type StreamSet, type WorkerMessage } from './coalescer'

export interface DeliveryCaps {
  normal: number
  high: { backlog: number; perFrame: number }
  critical: { backlog: number; perFrame: number }
}

export function deliveryCap(caps: DeliveryCaps, backlog: number): number {
  if (backlog >= caps.critical.backlog) return caps.critical.perFrame
  if (backlog >= caps.high.backlog) return caps.high.perFrame
  return caps.normal
}

export interface FrameScheduler {
  request(callback: () => void): number
  cancel(handle: number): void
}

/** How long a request waits for a display frame before it runs anyway: a hidden or
 *  minimised window gets no frames, and what waits for one must not pile up meanwhile. */
export const FRAMELESS_FALLBACK_MS = 250

/** Runs each request at the next frame of `frames`, or after `fallbackMs` when no frame came. */
export function framesOrTimer(frames: FrameScheduler, fallbackMs = FRAMELESS_FALLBACK_MS): FrameScheduler {
  const live = new Map<number, { frame: number; timer: ReturnType<typeof setTimeout> }>()
  let next = 1
  const settle = (handle: number): boolean => {
    const entry = live.get(handle)
    if (!entry) return false
    live.delete(handle)
    frames.cancel(entry.frame)
    clearTimeout(entry.timer)
    return true
  }
  return {
    request(callback) {
      const handle = next++
      const run = () => {
        if (settle(handle)) callback()
      }
      live.set(handle, { frame: frames.request(run), timer: setTimeout(run, fallbackMs) })
      return handle
    },
    cancel: (handle) => void settle(handle),
  }
}

/** Display frames where the page has them (a timer stands in while none come); a
 *  zero-delay timer elsewhere. */
export const displayFrames: FrameScheduler =
  typeof requestAnimationFrame === 'function'
    ? framesOrTimer({ request: (cb) => requestAnimationFrame(cb), cancel: (h) => cancelAnimationFrame(h) })
    : { request: (cb) => setTimeout(cb, 0) as unknown as number, cancel: (h) => clearTimeout(h) }

export type BatchHandler = (batch: any) => void

export class BatchDrain {
  private readonly keyed = new Map<string, { stream: KeyedStream; pending: Map<string, unknown> }>()
  private readonly ordered = new Map<string, unknown[]>()
  private readonly subscribers = new Map<string, Set<BatchHandler>>()
  private frame: number | null = null

  constructor(
    streams: StreamSet,
    private readonly caps: DeliveryCaps,
    private readonly frames: FrameScheduler,
  ) {
    for (const s of streams.keyed) {
      this.keyed.set(s.batch, { stream: s, pending: new Map() })
      this.subscribers.set(s.batch, new Set())
    }
    for (const s of streams.ordered) {
      this.ordered.set(s.batch, [])
      this.subscribers.set(s.batch, new Set())
    }
  }

  /** Merges one worker message into the page-side backlog; anything unknown is ignored. */
  receive(message: WorkerMessage | null | undefined): void {
    if (!message || typeof message !== 'object' || !message.payload) return
    const keyed = this.keyed.get(message.type)
    const ordered = this.ordered.get(message.type)
    if (keyed) {
      // A batch can hold hundreds of entries: walk its keys rather than build a pair per entry.
      const entries = message.payload as Record<string, unknown>
      for (const key in entries) keepNewer(keyed.pending, key, entries[key], keyed.stream.seqOf)
    } else if (ordered && Array.isArray(message.payload)) {
      for (const item of message.payload) ordered.push(item)
    } else {
      return
    }
    this.scheduleDrain()
  }

  backlog(): number {
    let total = 0
    for (const { pending } of this.keyed.values()) total += pending.size
    for (const list of this.ordered.values()) total += list.length
    return total
  }

  drainPerFrame(): void {
    this.frame = null
    const cap = deliveryCap(this.caps, this.backlog())
    for (const [batchType, { stream, pending }] of this.keyed) {
      const keys = take(pending.keys(), cap)
      if (keys.length === 0) continue
      const slice = stream.delivery === 'record' ? ({} as Record<string, unknown>) : ([] as unknown[])
      for (const key of keys) {
        if (Array.isArray(slice)) slice.push(pending.get(key))
        else slice[key] = pending.get(key)
        pending.delete(key)
      }
      this.deliver(batchType, slice)
    }
    for (const [batchType, list] of this.ordered) {
      if (list.length > 0) this.deliver(batchType, list.splice(0, cap))
    }
    if (this.backlog() > 0) this.scheduleDrain()
  }

  subscribe(batchType: string, handler: BatchHandler): void {
    this.handlersOf(batchType).add(handler)
  }

  unsubscribe(batchType: string, handler: BatchHandler): void {
    this.handlersOf(batchType).delete(handler)
  }

  subscriberCount(): number {
    let total = 0
    for (const set of this.subscribers.values()) total += set.size
    return total
  }

  /** Cancels the pending frame and forgets every waiting entry and every subscriber. */
  clear(): void {
    if (this.frame !== null) this.frames.cancel(this.frame)
    this.frame = null
    for (const { pending } of this.keyed.values()) pending.clear()
    for (const list of this.ordered.values()) list.length = 0
    for (const set of this.subscribers.values()) set.clear()
  }

  private scheduleDrain(): void {
    if (this.frame === null) this.frame = this.frames.request(() => this.drainPerFrame())
  }

  private deliver(batchType: string, slice: unknown): void {
    // Handlers are not awaited: a slow screen must not hold back the next one.
    for (const handler of [...this.handlersOf(batchType)]) handler(slice)
  }

  private handlersOf(batchType: string): Set<BatchHandler> {
    const set = this.subscribers.get(batchType)
    if (!set) throw new Error(`unknown batch kind "${batchType}"`)
    return set
  }
}

function take<T>(iterator: Iterator<T>, count: number): T[] {
  const out: T[] = []
  for (let next = iterator.next(); !next.done && out.length < count; next = iterator.next()) out.push(next.value)
  return out
}
