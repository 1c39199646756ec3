// Which order rows carry an active alert, and the rows to redraw when alerts change: at most
// one redraw per frame, of only the rows whose ids gained or lost an active alert.
import type { OrderAlertWithSeq } from '@/shared/events.generated'
import { displayFrames } from '@/workers/batchDrain'
import type { OrderRow } from './orderRows'

/** A row's alert keys: client and original order ids, trimmed, empty ones dropped. */
export function orderAlertKeys(row: Pick<OrderRow, 'client_order_id' | 'original_order_id'>): string[] {
  return [row.client_order_id, row.original_order_id].map((id) => (typeof id === 'string' ? id.trim() : '')).filter(Boolean)
}

/** The row's first active alert: those under its client order id first, each alert once. */
export function activeAlertOf(row: OrderRow, activeByIdentity: ReadonlyMap<string, OrderAlertWithSeq[]>): OrderAlertWithSeq | null {
  for (const key of orderAlertKeys(row)) {
    const found = activeByIdentity.get(key)?.find((entry) => entry.alert.status === 'active')
    if (found) return found
  }
  return null
}

export const isAlerting = (row: OrderRow | undefined, activeByIdentity: ReadonlyMap<string, unknown>): boolean =>
  !!row && orderAlertKeys(row).some((key) => activeByIdentity.has(key))

/** Schedules redraws: `redraw` gets the identities that changed since the last one. */
export function alertRedraws(current: () => ReadonlySet<string>, redraw: (changed: ReadonlySet<string>) => void) {
  // Alerts may have been marked before the screen came: those count as already drawn.
  let previous = current()
  let frame: number | null = null
  return {
    schedule(): void {
      frame ??= displayFrames.request(() => {
        frame = null
        const now = current()
        redraw(new Set([...now, ...previous]))
        previous = now
      })
    },
    cancel(): void {
      if (frame !== null) displayFrames.cancel(frame)
      frame = null
    },
  }
}
