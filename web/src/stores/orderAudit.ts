// The page's order-audit trail: events appended by this page and by the desktop program.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { appendOrderAuditEvent } from '@/api/orders'
import type { OrderAuditEventInput } from '@/api/types'

export const useOrderAuditStore = defineStore('order-audit', () => {
  const events = ref<unknown[]>([])
  const stopped = ref(false)

  /** Sends one event; never rejects (a failure is logged and resolves with null). */
  async function append(event: OrderAuditEventInput): Promise<unknown | null> {
    try {
      const stored = await appendOrderAuditEvent(event)
      if (stored && !stopped.value) events.value = [...events.value, stored]
      return stored
    } catch (error) {
      console.warn('[OrderAuditStore] failed to append order audit event', error)
      return null
    }
  }

  return { events, stopped, append }
})
