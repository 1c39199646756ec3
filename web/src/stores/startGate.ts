import type { Unlisten } from '@/shell'
// Single-flight start of a snapshot-fed store: concurrent callers share one start, a started
// store starts no more, and a stop overtaking a start makes that start end without effect.

export interface StartGate {
  readonly started: boolean
  /** Started, or starting. */
  readonly busy: boolean
  /** Runs `start` unless started or starting; `current()` turns false once a reset overtook it. */
  ensure(start: (current: () => boolean) => Promise<void>): Promise<void>
  /** Forgets the start; a start still running finds itself overtaken. */
  reset(): void
}

export function createStartGate(): StartGate {
  let started = false
  let pending: Promise<void> | null = null
  let generation = 0
  return {
    get started() {
      return started
    },
    get busy() {
      return started || pending !== null
    },
    ensure(start) {
      if (started) return Promise.resolve()
      if (pending) return pending
      const own = generation
      const current = () => own === generation
      const running = start(current)
        .then(() => {
          if (current()) started = true
        })
        .finally(() => {
          if (pending === running) pending = null
        })
      pending = running
      return running
    },
    reset() {
      generation += 1
      started = false
      pending = null
    },
  }
}

/** How a held stream keeps only what still matters: per key, the item with the highest seq. */
export interface NewestByKey<T> {
  keyOf(item: T): string
  seqOf(item: T): number
}

/**
 * A store's listener while it runs, and the events it holds back while its snapshot loads:
 * all of them, or with `newest` only the newest of each key, so that a flood during a slow
 * load holds one item per key instead of every version.
 */
export class HeldListener<T> {
  private detach: Unlisten | null = null
  private buffer: T[] | Map<string, T> | null = null

  constructor(private readonly newest?: NewestByKey<T>) {}

  /** From now on, events wait until `takeHeld`. */
  hold(): void {
    this.buffer = this.newest ? new Map() : []
  }

  /** Applies `items` at once, or keeps them while held. */
  offer(items: readonly T[], apply: (items: readonly T[]) => void): void {
    const buffer = this.buffer
    if (!buffer) apply(items)
    else if (Array.isArray(buffer)) for (const item of items) buffer.push(item)
    else for (const item of items) keepNewest(buffer, item, this.newest!)
  }

  /** How many items wait. */
  get heldCount(): number {
    const buffer = this.buffer
    return !buffer ? 0 : Array.isArray(buffer) ? buffer.length : buffer.size
  }

  /** Ends holding and returns what waited. */
  takeHeld(): T[] {
    const held = this.buffer ?? []
    this.buffer = null
    return Array.isArray(held) ? held : [...held.values()]
  }

  attach(detach: Unlisten): void {
    this.detach = detach
  }

  release(): void {
    this.detach?.()
    this.detach = null
    this.buffer = null
  }
}

function keepNewest<T>(held: Map<string, T>, item: T, { keyOf, seqOf }: NewestByKey<T>): void {
  const key = keyOf(item)
  const kept = held.get(key)
  if (kept === undefined || seqOf(item) > seqOf(kept)) held.set(key, item)
}

/**
 * The first steps of a snapshot-fed start: listen, then load the snapshot (events that come
 * meanwhile wait in `listener` when it holds them). A failure releases the listener and is
 * passed on. Null when a stop overtook the start.
 */
export async function listenThenLoad<S>(
  current: () => boolean,
  listener: HeldListener<unknown>,
  listen: () => Promise<Unlisten>,
  load: () => Promise<S>,
): Promise<S | null> {
  try {
    const detach = await listen()
    if (!current()) {
      detach()
      return null
    }
    listener.attach(detach)
    const snapshot = await load()
    return current() ? snapshot : null
  } catch (error) {
    if (current()) listener.release()
    throw error
  }
}

/** Orders versions by `seq`, lowest first; a stable sort keeps arrival order among equals. */
export const bySeq = <T extends { seq: number }>(items: readonly T[]): T[] => [...items].sort((a, b) => a.seq - b.seq)

/**
 * A screen-started store in the trader's session: the session's end stops it (the desktop
 * empties its own stores then), and the next session starts it again if it was in use.
 */
export function sessionRestart(label: string, gate: StartGate, ensureStarted: () => Promise<void>, stop: () => void) {
  let restart = false
  return {
    async hydrate(): Promise<void> {
      if (!restart) return
      restart = false
      await ensureStarted().catch((error) => console.warn(`[${label}] failed to start`, error))
    },
    dehydrate(): void {
      restart ||= gate.busy
      stop()
    },
  }
}
