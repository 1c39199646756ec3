// What the orders grid does to an order: cancel, amend from a ladder, pause or resume, and
// cancel many at once. Each request goes through the order service with the order's
// confirmation details and the orders grid's audit context.
import type { Order } from '@/shared/events.generated'
import { OrderService } from '@/services/orderService'
import type { OrderAuditRequestContext } from '@/services/orderAudit'
import { confirmOrderAction } from '@/services/orderActionConfirm'
import { useAuthStore } from '@/stores/auth'
import { useOrdersStore } from '@/stores/orders'
import { isClosedForChanges } from '@/utils/orderIdentity'
import {
  buildAmendRequest,
  buildCancelRequest,
  buildStrategyControlRequest,
  numberOrNull,
  type AmendChange,
  type OrderLifecycleRequest,
} from './orderLifecycleRequests'
import { existingOrderConfirmation, type OrderChange } from './orderConfirmationDetails'

export const ORDERS_GRID_ENTRY_POINT = 'orders_grid'

export interface PanelIdentity {
  windowLabel: string
  panelId: string
  dockviewKey: string
}

/** What an order row tells its audit events: account, ids, contract, side and type. */
export const orderAuditFields = (order: Order): OrderAuditRequestContext => ({
  account: order.trader_account,
  orderId: order.order_id,
  clientOrderId: order.client_order_id,
  originalOrderId: order.original_order_id,
  relatedOrderId: order.related_order_id,
  symbol: order.contract_id,
  side: order.side,
  orderType: order.order_type,
})

function auditContext(order: Order, panel?: PanelIdentity): OrderAuditRequestContext {
  return { entryPoint: ORDERS_GRID_ENTRY_POINT, actorUsername: useAuthStore().username, ...orderAuditFields(order), ...panel }
}

const report = (error: unknown) => console.warn('[Orders] order request failed', error)

function send(order: Order, built: OrderLifecycleRequest, change?: OrderChange, skipConfirmation = false): void {
  OrderService.sendOrderLifecycleRequest(built, {
    skipConfirmation,
    confirmation: existingOrderConfirmation(order, change),
    auditContext: auditContext(order),
  }).catch(report)
}

export const canCancel = (order: Order): boolean => buildCancelRequest(order) !== null && !isClosedForChanges(order)

export function cancelOrder(order: Order): void {
  const built = canCancel(order) ? buildCancelRequest(order) : null
  if (built) send(order, built)
}

/** Pause and resume go without a confirmation. */
export function controlStrategyOrder(order: Order, action: 'pause' | 'resume'): void {
  const built = isClosedForChanges(order) ? null : buildStrategyControlRequest(order, action)
  if (built) send(order, built, undefined, true)
}

function amend(order: Order, change: AmendChange, shown: OrderChange, warning?: string): void {
  const built = buildAmendRequest(order, change)
  if (built) send(order, built, shown)
  else if (warning) console.warn(warning)
}

export function amendQty(shown: Order, qty: number): void {
  if (qty < 0) return
  const order = useOrdersStore().latest(shown)
  const price1 = numberOrNull(order.price1)
  const price2 = numberOrNull(order.price2)
  amend(order, { lots: qty, price1, price2 }, { qty }, '[OrdersQtyCell] cannot amend qty – missing current price1 on order')
}

export function amendPrice(shown: Order, field: 'price1' | 'price2', price: number): void {
  if (price < 0) return
  const order = useOrdersStore().latest(shown)
  const lots = numberOrNull(order.lots)
  const price1 = numberOrNull(order.price1)
  const price2 = numberOrNull(order.price2)
  if (field === 'price2') {
    if (price2 === null) return
    amend(order, { lots, price1, price2: price }, { price2: price }, '[OrdersPriceCell] cannot amend price2 – missing current price1 on order')
  } else {
    amend(order, { lots, price1: price, price2 }, { price1: price })
  }
}

/** Cancels the selected orders after one confirmation; every request is sent, a failure stops none. */
export async function cancelSelectedOrders(orders: readonly Order[], panel: PanelIdentity): Promise<void> {
  const requests = orders.flatMap((order) => {
    const built = buildCancelRequest(order)
    return built ? [{ order, built }] : []
  })
  if (requests.length === 0) return
  if (!(await confirmOrderAction('cancel', { count: requests.length }))) return
  await Promise.allSettled(
    requests.map(({ order, built }) =>
      OrderService.sendOrderLifecycleRequest(built, { skipConfirmation: true, auditContext: auditContext(order, panel) }).catch(report),
    ),
  )
}
