// The requests the orders screen sends about an existing order: cancel, amend, and pause or
// resume of a strategy order. A strategy order is addressed by its order id, an outright one
// by its client order id; a request that cannot be addressed is not built.
import type { Order, OutrightOrderRequest, StrategyOrderRequest } from '@/shared/events.generated'
import { isStrategyOrder } from '@/utils/orderIdentity'

export type OrderLifecycleRequest =
  | { kind: 'outright'; request: OutrightOrderRequest }
  | { kind: 'strategy'; request: StrategyOrderRequest }

export interface AmendChange {
  lots: number | null
  price1: number | null
  price2: number | null
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

/** A number from a number or numeric text; null otherwise. */
export function numberOrNull(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value)
    return Number.isFinite(parsed) ? parsed : null
  }
  return null
}

/** The id the broker knows the order by: order id for a strategy order, else client order id. */
export const orderTargetId = (order: Order): string =>
  isStrategyOrder(order) ? trimmed(order.order_id) : trimmed(order.client_order_id)

const control = (order: Order, action: 'cancel' | 'pause' | 'resume'): OrderLifecycleRequest | null => {
  const orderId = trimmed(order.order_id)
  return orderId ? { kind: 'strategy', request: { action: { action_type: 'control', payload: { action, order_id: orderId } } } } : null
}

export function buildCancelRequest(order: Order): OrderLifecycleRequest | null {
  if (isStrategyOrder(order)) return control(order, 'cancel')
  const clientOrderId = trimmed(order.client_order_id)
  if (!clientOrderId) return null
  const payload = order.order_type ? { client_order_id: clientOrderId, order_type: order.order_type } : { client_order_id: clientOrderId }
  return { kind: 'outright', request: { action: { action_type: 'cancel', payload } } }
}

/** Pause or resume: strategy orders only. */
export const buildStrategyControlRequest = (order: Order, action: 'pause' | 'resume'): OrderLifecycleRequest | null =>
  isStrategyOrder(order) ? control(order, action) : null

export function buildAmendRequest(order: Order, change: AmendChange): OrderLifecycleRequest | null {
  const copied = {
    remarks: order.remarks ?? null,
    c_book: order.c_book ?? null,
    c_strategy: order.c_strategy ?? null,
  }
  if (isStrategyOrder(order)) {
    const orderId = trimmed(order.order_id)
    if (!orderId) return null
    return { kind: 'strategy', request: { action: { action_type: 'amend', payload: { order_id: orderId, ...change, ...copied } } } }
  }
  const clientOrderId = trimmed(order.client_order_id)
  // The broker takes no outright amend without a limit price.
  if (!clientOrderId || change.price1 === null) return null
  const payload = {
    client_order_id: clientOrderId,
    trader_account: order.trader_account ?? '',
    lots: change.lots,
    price1: change.price1,
    price2: change.price2,
    remarks: copied.remarks,
    order_reference: order.order_reference ?? null,
    c_book: copied.c_book,
    c_strategy: copied.c_strategy,
  }
  return { kind: 'outright', request: { action: { action_type: 'amend', payload } } }
}
