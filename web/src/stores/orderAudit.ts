// The page's order-audit trail: a mirror of the events the desktop program keeps, started on
// first use (topic first, then the snapshot), plus what this page appends. It only grows:
// an audit id already held is never replaced.
import { defineStore } from 'pinia'
import { computed, readonly, ref } from 'vue'
import { appendOrderAuditEvent, fetchOrderAuditSnapshot } from '@/api/orders'
import type { OrderAuditEvent, OrderAuditEventInput } from '@/api/types'
import { listenOrderAuditEvents } from '@/events/listeners'
import type { Unlisten } from '@/shell'
import { createSessionGuard } from './sessionGuard'

const isEvent = (value: unknown): value is OrderAuditEvent =>
  !!value && typeof value === 'object' && typeof (value as { auditId?: unknown }).auditId === 'string'

export const useOrderAuditStore = defineStore('order-audit', () => {
  // A plain map, announced through `revision`: tens of thousands of events stay out of Vue's reactivity.
  let eventsById = new Map<string, OrderAuditEvent>()
  const revision = ref(0)
  const started = ref(false)
  let starting: Promise<void> | null = null
  let unlisten: Unlisten | null = null
  const guard = createSessionGuard()

  /** Adds the events whose audit id is new; one revision step for a call that added any. */
  function putEvents(events: Iterable<unknown>): void {
    let added = false
    for (const event of events) {
      if (!isEvent(event) || eventsById.has(event.auditId)) continue
      eventsById.set(event.auditId, event)
      added = true
    }
    if (added) revision.value += 1
  }

  const orderedEvents = computed(() => {
    void revision.value
    return [...eventsById.values()].sort((a, b) => a.seq - b.seq)
  })

  async function start(current: () => boolean): Promise<void> {
    const stop = await listenOrderAuditEvents((event) => {
      if (current()) putEvents([event.event])
    })
    try {
      const snapshot = await fetchOrderAuditSnapshot({})
      if (!current()) return stop()
      putEvents(snapshot?.events ?? [])
      unlisten = stop
      started.value = true
    } catch (failure) {
      stop()
      throw failure
    }
  }

  /** Makes the store live; concurrent calls share one start, and a failed start can be tried again. */
  function ensureStarted(): Promise<void> {
    if (started.value) return Promise.resolve()
    starting ??= start(guard.mark()).finally(() => {
      starting = null
    })
    return starting
  }

  /** Sends one event and keeps what the desktop program accepted; never rejects (a failure is logged and gives null). */
  async function append(event: OrderAuditEventInput): Promise<OrderAuditEvent | null> {
    const current = guard.mark()
    try {
      const stored = await appendOrderAuditEvent(event)
      if (stored && current()) putEvents([stored])
      return stored
    } catch (error) {
      console.warn('[OrderAuditStore] failed to append order audit event', error)
      return null
    }
  }

  const getEvents = (): IterableIterator<OrderAuditEvent> => eventsById.values()
  const size = () => eventsById.size

  // Started by the first screen that shows the trail, not at sign-in.
  const hydrate = async (): Promise<void> => undefined

  function dehydrate(): void {
    guard.end()
    unlisten?.()
    unlisten = null
    starting = null
    started.value = false
    eventsById = new Map()
    revision.value += 1
  }

  return { revision: readonly(revision), started: readonly(started), orderedEvents, getEvents, size, ensureStarted, append, hydrate, dehydrate }
})
