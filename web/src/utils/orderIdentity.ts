// Who an order is: the key under which the worker, the page's client and the orders store
// keep one order's newest version, the id of its grid row, and the status sets that place
// it on screen. The three coalescing stages key alike, so an order that a strategy engine
// reports by order id and one that has only a broker order id are both kept, never dropped.
import type { Order, OrderWithSeq } from '@/shared/events.generated'

type OrderIds = Pick<Order, 'order_id' | 'client_order_id' | 'exchange_name' | 'contract_id'>

const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '')

/** The exchange word of strategy contracts. */
export const STRATEGY_EXCHANGE = 'STRATEGY'

export function isStrategyOrder(order: Partial<OrderIds> | null | undefined): boolean {
  if (!order) return false
  if (trimmed(order.exchange_name).toUpperCase() === STRATEGY_EXCHANGE) return true
  return trimmed(order.contract_id).toUpperCase().startsWith(`${STRATEGY_EXCHANGE}\\`)
}

/**
 * "order:" + order id for a strategy order that has one, else the client order id, else
 * "order_id:" + the order id (all trimmed); null for an order without any id.
 */
export function orderKey(order: Partial<OrderIds> | null | undefined): string | null {
  if (!order) return null
  const orderId = trimmed(order.order_id)
  if (orderId && isStrategyOrder(order)) return `order:${orderId}`
  const clientOrderId = trimmed(order.client_order_id)
  if (clientOrderId) return clientOrderId
  return orderId ? `order_id:${orderId}` : null
}

/** The grid row id: the order key, else "seq:" + the version's seq. */
export const orderRowId = (entry: OrderWithSeq): string => orderKey(entry.order) ?? `seq:${entry.seq}`

/** Statuses shown under "Completed Orders"; every other order is live. */
export const COMPLETED_STATUSES: ReadonlySet<string> = new Set([
  'filled',
  'cancelled',
  'expired',
  'rejected',
  'bal_cancelled',
  'cancel_held_order',
  'external_cancelled',
  'completed',
])

/** Statuses after which the broker takes no cancel, amend, pause or resume. */
export const CLOSED_FOR_CHANGES_STATUSES: ReadonlySet<string> = new Set([
  'filled',
  'part_filled',
  'cancelled',
  'expired',
  'bal_cancelled',
  'rejected',
])

export const isCompletedOrder = (order: Pick<Order, 'status'>): boolean => COMPLETED_STATUSES.has(order.status ?? '')

export const isClosedForChanges = (order: Pick<Order, 'status'>): boolean =>
  CLOSED_FOR_CHANGES_STATUSES.has(trimmed(order.status).toLowerCase())
