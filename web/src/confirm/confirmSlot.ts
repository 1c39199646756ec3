// One pending confirmation per page: a newer request always wins, and the older one counts
// as declined.
import { shallowRef, type ShallowRef } from 'vue'

export type Pending<R> = R & { resolve: (confirmed: boolean) => void }

export interface ConfirmSlot<R> {
  pending: ShallowRef<Pending<R> | null>
  request(request: R): Promise<boolean>
  settle(confirmed: boolean): void
}

export function createConfirmSlot<R extends object>(): ConfirmSlot<R> {
  const pending: ShallowRef<Pending<R> | null> = shallowRef(null)
  function settle(confirmed: boolean): void {
    const waiting = pending.value
    if (!waiting) return
    pending.value = null
    waiting.resolve(confirmed)
  }
  function request(next: R): Promise<boolean> {
    settle(false)
    return new Promise((resolve) => {
      pending.value = { ...next, resolve }
    })
  }
  return { pending, request, settle }
}
