// The trader's working orders of the ladder's contract, by price and side, each with the
// short label its badge shows; kept in step with the order store batch by batch.
import type { Order, OrderWithSeq } from '@/shared/events.generated'
import { numberOrNull } from '@/components/orders/orderLifecycleRequests'
import { orderSideOf } from '@/components/orders/orderConfirmationDetails'
import type { WorkingAtPrice } from './domLadderData'

const SHOWN_STATUSES = new Set(['working', 'part_filled'])
const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

/** The key a badge names its order by: the client order id, else the order id. */
export const workingOrderKey = (order: Pick<Order, 'client_order_id' | 'order_id'>): string =>
  trimmed(order.client_order_id) || trimmed(order.order_id)

/** The order's price on the ladder: `price1`, else `price`, when it is a finite number. */
export const workingOrderPrice = (order: Order): number | null => numberOrNull(order.price1) ?? numberOrNull(order.price)

const quantity = (value: unknown) => {
  const n = numberOrNull(value)
  return n === null ? '' : String(n)
}

/** "L" and the remaining quantity for a limit, "S"/"SL" and the quantity for stops, else the bare quantity. */
export function workingOrderLabel(order: Order): string {
  const qty = quantity(order.qty ?? order.lots)
  switch (order.order_type) {
    case 'limit':
      return `L${quantity(order.remaining_qty)}`
    case 'stop':
      return `S${qty}`
    case 'stop_limit':
      return `SL${qty}`
    default:
      return qty
  }
}

/** Whether the order sits on the ladder of the contract: working, priced, with something left, addressable. */
export function isShownOnLadder(order: Order | null | undefined, contractId: string): order is Order {
  if (!order || !contractId || trimmed(order.contract_id) !== contractId) return false
  if (!SHOWN_STATUSES.has(trimmed(order.status).toLowerCase())) return false
  const remaining = numberOrNull(order.remaining_qty)
  return workingOrderPrice(order) !== null && remaining !== null && remaining > 0 && workingOrderKey(order) !== '' && orderSideOf(order) !== null
}

export interface BadgeChange {
  prev: OrderWithSeq | null
  next: OrderWithSeq
}

/** Working orders by price; `version` grows with every rebuild and every change that touched one. */
export class WorkingOrdersByPrice {
  readonly byPrice = new Map<number, WorkingAtPrice>()
  version = 0

  constructor(private contractId = '') {}

  /** Every shown order of the contract, from scratch. */
  rebuild(orders: Iterable<OrderWithSeq>, contractId: string = this.contractId): void {
    this.contractId = contractId
    this.byPrice.clear()
    for (const entry of orders) this.add(entry.order)
    this.version++
  }

  /** The previous version of each changed order leaves its price, the new one joins if shown; the prices touched are returned. */
  apply(changes: readonly BadgeChange[]): Set<number> {
    const touched = new Set<number>()
    for (const { prev, next } of changes) {
      const gone = prev ? this.remove(prev.order) : null
      if (gone !== null) touched.add(gone)
      const added = this.add(next.order)
      if (added !== null) touched.add(added)
    }
    if (touched.size > 0) this.version++
    return touched
  }

  private add(order: Order): number | null {
    if (!isShownOnLadder(order, this.contractId)) return null
    const price = workingOrderPrice(order)!
    let entry = this.byPrice.get(price)
    if (!entry) this.byPrice.set(price, (entry = { buy: new Map(), sell: new Map() }))
    entry[orderSideOf(order)!].set(workingOrderKey(order), workingOrderLabel(order))
    return price
  }

  private remove(order: Order): number | null {
    const price = workingOrderPrice(order)
    const side = orderSideOf(order)
    const entry = price === null ? undefined : this.byPrice.get(price)
    if (!entry || !side || !entry[side].delete(workingOrderKey(order))) return null
    if (entry.buy.size === 0 && entry.sell.size === 0) this.byPrice.delete(price!)
    return price
  }
}

export const DEFAULT_DRAG_ROW_HEIGHT_PX = 18

/** The row a dragged badge lands on: the start row moved by the rows dragged over, kept within the rows shown. */
export function dragTargetRow(startRow: number, deltaY: number, rowHeight: number | null | undefined, rowCount: number): number {
  const height = rowHeight && rowHeight > 0 ? rowHeight : DEFAULT_DRAG_ROW_HEIGHT_PX
  const target = startRow + Math.round(deltaY / height)
  return Math.min(Math.max(target, 0), Math.max(rowCount - 1, 0))
}

/** The price to amend to when the badge is released on a row: a different, real price, else none. */
export function amendTarget(startPrice: number, target: { price: number } | undefined): number | null {
  if (!target || !Number.isFinite(target.price) || target.price === startPrice) return null
  return target.price
}
