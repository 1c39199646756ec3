// Sending the dock layouts of this page's window to the desktop program, and reaching a
// window's live docking area from outside the docking screen.
//
// Layout changes arrive in bursts while a panel is dragged or a splitter moved, and each
// one carries the whole layout of its key. Saves of one key therefore leave one at a time,
// in the order they were made, and the changes made while one is on its way or within the
// throttle period collapse into the newest. Every save carries a sequence number, and one
// that is older than a save already sent is dropped, so an older layout never replaces a
// newer one in the desktop program's cache. The desktop program checks the same order on its
// side: each save names this page load and its place among the page's saves.
import { updateDockviewLayout } from '@/api/general'
import { getWindowLabel } from '@/api/page'
import { resolvePersistenceWorkspaceId } from '@/bootstrap/windowBootstrap'
import { asJsonValue } from '@/shared/api'

export const LAYOUT_SAVE_THROTTLE_MS = 250

/** The part of the docking library's instance the savers need. */
export interface DockviewInstance {
  toJSON(): unknown
}

export interface DockviewRuntimeEntry {
  api: DockviewInstance
  getActiveKey(): string | null | undefined
}

/** This page load, as the desktop program tells its saves apart from those of a reloaded page. */
export const PAGE_ID = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('')

/** Numbers the saves of this page in the order they leave, whatever their key. */
let lastSaveSeq = 0

/**
 * Sends one layout of the current window, as it is, and waits for the answer. A numbered save
 * is dropped by the desktop program when a later one of this page already stored the key.
 */
export async function saveDockviewLayout(layoutKey: string, layout: unknown, saveSeq?: number): Promise<void> {
  const label = getWindowLabel()
  const workspaceId = await resolvePersistenceWorkspaceId()
  if (!workspaceId) {
    console.warn(`[DockviewPersistence] skip save for "${layoutKey}" because workspace id is missing`)
    return
  }
  const order = saveSeq === undefined ? {} : { pageId: PAGE_ID, saveSeq }
  await updateDockviewLayout({ label, workspaceId, dockviewLayouts: { [layoutKey]: asJsonValue(layout) }, ...order })
}

interface PendingSave {
  seq: number
  layout: unknown
  immediate: boolean
  waiters: { resolve(): void; reject(error: unknown): void }[]
}

type Clock = { now(): number; setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void }

const realClock: Clock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

/** The saves of one layout key: throttled, one on its way at a time, never out of order. */
export class LayoutSaveLane {
  private nextSeq = 0
  private sentSeq = 0
  private lastSentAt = -Infinity
  private pending: PendingSave | null = null
  private timer: unknown = null
  private inFlight: Promise<void> | null = null

  constructor(
    private readonly send: (layout: unknown) => Promise<void>,
    private readonly periodMs = LAYOUT_SAVE_THROTTLE_MS,
    private readonly clock: Clock = realClock,
  ) {}

  /** Queues a layout; resolves once it (or a newer one that replaced it) was stored. */
  request(layout: unknown, immediate = false): Promise<void> {
    const waiter = new Promise<void>((resolve, reject) => {
      const waiters = this.pending?.waiters ?? []
      waiters.push({ resolve, reject })
      this.pending = { seq: ++this.nextSeq, layout, waiters, immediate: immediate || !!this.pending?.immediate }
    })
    if (immediate) this.sendNow()
    else this.schedule()
    return waiter
  }

  /** Sends what is waiting at once, without the throttle, and waits for it. */
  flush(): Promise<void> {
    if (!this.pending) return this.inFlight ?? Promise.resolve()
    const pending = this.pending
    pending.immediate = true
    const done = new Promise<void>((resolve, reject) => pending.waiters.push({ resolve, reject }))
    this.sendNow()
    return done
  }

  /** Forgets waiting layouts; their callers are told they were superseded. */
  cancel(): void {
    this.clearTimer()
    const dropped = this.pending
    this.pending = null
    dropped?.waiters.forEach((w) => w.resolve())
  }

  private schedule(): void {
    if (this.timer !== null || this.inFlight) return
    const wait = this.lastSentAt + this.periodMs - this.clock.now()
    if (wait <= 0) return this.sendNow()
    this.timer = this.clock.setTimeout(() => {
      this.timer = null
      this.sendNow()
    }, wait)
  }

  private clearTimer(): void {
    if (this.timer === null) return
    this.clock.clearTimeout(this.timer)
    this.timer = null
  }

  private sendNow(): void {
    this.clearTimer()
    if (this.inFlight) return // the save on its way picks the newest layout up when it ends
    const next = this.pending
    if (!next) return
    this.pending = null
    if (next.seq <= this.sentSeq) return next.waiters.forEach((w) => w.resolve())
    this.sentSeq = next.seq
    this.lastSentAt = this.clock.now()
    this.inFlight = this.send(next.layout).then(
      () => next.waiters.forEach((w) => w.resolve()),
      (error) => next.waiters.forEach((w) => w.reject(error)),
    )
    void this.inFlight.finally(() => {
      this.inFlight = null
      if (this.pending?.immediate) this.sendNow()
      else if (this.pending) this.schedule()
    })
  }
}

const lanes = new Map<string, LayoutSaveLane>()

function laneFor(layoutKey: string): LayoutSaveLane {
  let lane = lanes.get(layoutKey)
  if (!lane) {
    lane = new LayoutSaveLane((layout) => saveDockviewLayout(layoutKey, layout, ++lastSaveSeq))
    lanes.set(layoutKey, lane)
  }
  return lane
}

/** A layout change of the docking screen: throttled and coalesced per key. */
export const queueDockviewLayoutSave = (layoutKey: string, layout: unknown): Promise<void> =>
  laneFor(layoutKey).request(layout)

/** A save that must reach the desktop program now (header actions, workspace changes). */
export const saveDockviewLayoutNow = (layoutKey: string, layout: unknown): Promise<void> =>
  laneFor(layoutKey).request(layout, true)

/** Drops the page's save lanes; for tests. */
export function resetDockviewLayoutSaves(): void {
  for (const lane of lanes.values()) lane.cancel()
  lanes.clear()
  runtimes.clear()
}

const runtimes = new Map<string, DockviewRuntimeEntry>()

/** Installs the window's live docking area; the remover leaves a newer entry in place. */
export function registerDockviewRuntime(windowLabel: string, entry: DockviewRuntimeEntry): () => void {
  runtimes.set(windowLabel, entry)
  return () => {
    if (runtimes.get(windowLabel)?.api === entry.api) runtimes.delete(windowLabel)
  }
}

export const getDockviewRuntime = (windowLabel: string): DockviewRuntimeEntry | undefined => runtimes.get(windowLabel)

/**
 * Saves the current window's live layout under its active key, panels or not, and every
 * layout still waiting for its throttle period, so that a change made just before a
 * workspace switch reaches the desktop program's cache before the switch writes that cache
 * to disk.
 */
export async function flushCurrentWindowDockviewLayout(): Promise<void> {
  const entry = runtimes.get(getWindowLabel())
  const key = entry?.getActiveKey()?.trim()
  const live = entry && key ? saveDockviewLayoutNow(key, entry.api.toJSON()) : Promise.resolve()
  await Promise.all([live, flushWaitingLayoutSaves()])
}

/** Sends every layout still waiting for its throttle period, of whatever key. */
export const flushWaitingLayoutSaves = (): Promise<unknown> => Promise.all([...lanes.values()].map((lane) => lane.flush()))

// A closing or reloading page sends what waits; the bridge takes the command at once.
if (typeof window !== 'undefined') window.addEventListener('pagehide', () => void flushWaitingLayoutSaves().catch(() => undefined))

/** After a structural change from a group header: saves the live layout, also an empty one. */
export async function persistDockviewMutation(layoutKey: string | null | undefined, container: DockviewInstance): Promise<void> {
  const key = layoutKey?.trim()
  if (!key) return
  await saveDockviewLayoutNow(key, container.toJSON())
}

/** Suffix of the key under which a layout that could not be restored is kept. */
export const UNRESTORABLE_SUFFIX = '#unrestorable'

/** Keeps a stored layout that could not be shown next to its key, before defaults replace it. */
export const backupUnrestorableLayout = (layoutKey: string, layout: unknown): Promise<void> =>
  saveDockviewLayoutNow(`${layoutKey}${UNRESTORABLE_SUFFIX}`, layout)
