// The toasts a batch of applied order versions raises: one per client order id (its newest
// version), for the statuses a trader wants to hear about, in `seq` order, and only where the
// order's status or fill changed: a worker started again delivers its orders once more, which
// is no news. Their texts are English in every language, as the desk reads them.
import type { OrderWithSeq } from '@/shared/events.generated'
import type { OrderDelta } from '@/stores/orders'
import { ERROR_NOTIFICATION_MS, showTradingNotice, type NoticeKind } from '@/errors/notify'
import { t } from '@/i18n'

export const ORDER_TOAST_MS = 2000
/** Toasts on screen at once; a newer one pushes the oldest out. */
export const ORDER_TOASTS_ON_SCREEN = 5

/** Status → the notification's kind and the catalogue words under `orders.toasts`. */
const TOASTED_STATUSES: Readonly<Record<string, { kind: NoticeKind; title: string; status: string }>> = {
  working: { kind: 'info', title: 'working', status: 'working' },
  filled: { kind: 'success', title: 'filled', status: 'filled' },
  part_filled: { kind: 'success', title: 'filled', status: 'partFilled' },
  cancelled: { kind: 'warning', title: 'cancelled', status: 'cancelled' },
  expired: { kind: 'warning', title: 'expired', status: 'expired' },
  bal_cancelled: { kind: 'warning', title: 'cancelled', status: 'balCancelled' },
  rejected: { kind: 'error', title: 'rejected', status: 'rejected' },
}

export interface OrderToast {
  kind: NoticeKind
  title: string
  content: string
  duration: number
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

/** A version that tells the trader something: a new order, or a new status or filled quantity. */
const isNews = ({ prev, next }: OrderDelta): boolean =>
  prev === null || prev.order.status !== next.order.status || (prev.order.amount_filled ?? 0) !== (next.order.amount_filled ?? 0)

export function orderUpdateToasts(deltas: readonly OrderDelta[]): OrderToast[] {
  const newest = new Map<string, OrderWithSeq>()
  for (const { next: version } of deltas.filter(isNews)) {
    const clientOrderId = trimmed(version.order.client_order_id)
    if (!clientOrderId || !TOASTED_STATUSES[version.order.status ?? '']) continue
    const kept = newest.get(clientOrderId)
    if (!kept || version.seq >= kept.seq) newest.set(clientOrderId, version)
  }
  // Of a burst, only the newest toasts would stay on screen: the others are not made at all.
  return [...newest.values()]
    .sort((a, b) => a.seq - b.seq)
    .slice(-ORDER_TOASTS_ON_SCREEN)
    .map(({ order }) => {
      const look = TOASTED_STATUSES[order.status!]
      const reference = trimmed(order.order_id) || trimmed(order.client_order_id) || '—'
      const status = t(`orders.toasts.statuses.${look.status}`)
      const reason = trimmed(order.non_exec_reason)
      // A reason takes reading: its toast stays as long as an error's.
      return {
        kind: look.kind,
        title: t('orders.toasts.title', { reference, value: t(`orders.toasts.words.${look.title}`) }),
        content: reason ? t('orders.toasts.contentWithReason', { status, reason }) : t('orders.toasts.content', { status }),
        duration: reason ? ERROR_NOTIFICATION_MS : ORDER_TOAST_MS,
      }
    })
}

export function notifyOrderUpdates(deltas: readonly OrderDelta[]): void {
  for (const toast of orderUpdateToasts(deltas)) {
    showTradingNotice({ ...toast, closable: true })
  }
}
