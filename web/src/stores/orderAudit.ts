// The page's order-audit trail: events appended by this page and by the desktop program.
import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { appendOrderAuditEvent } from '@/api/orders'
import type { OrderAuditEventInput } from '@/api/types'
import { createSessionGuard } from './sessionGuard'

export const useOrderAuditStore = defineStore('order-audit', () => {
  const events = ref<unknown[]>([])
  const stopped = ref(false)
  const guard = createSessionGuard()

  /** Sends one event; never rejects (a failure is logged and resolves with null). */
  async function append(event: OrderAuditEventInput): Promise<unknown | null> {
    const current = guard.mark()
    try {
      const stored = await appendOrderAuditEvent(event)
      if (stored && !stopped.value && current()) events.value = [...events.value, stored]
      return stored
    } catch (error) {
      console.warn('[OrderAuditStore] failed to append order audit event', error)
      return null
    }
  }

  // Holds only what this page appends from the start of a session.
  const hydrate = async (): Promise<void> => undefined

  function dehydrate(): void {
    guard.end()
    events.value = []
  }

  return { events: readonly(events), stopped: readonly(stopped), append, hydrate, dehydrate }
})
