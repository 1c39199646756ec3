// What the confirmation dialog shows about an existing order that is being cancelled or
// changed: its side, instrument, account, type, quantities, prices and flags, a changed value
// as "current -> new".
import type { Order } from '@/shared/events.generated'
import type { ConfirmDetail, OrderConfirmationOptions } from '@/services/orderActionConfirm'
import { t } from '@/i18n'
import { STRATEGY_EXCHANGE, isStrategyOrder } from '@/utils/orderIdentity'
import { numberOrNull } from './orderLifecycleRequests'
import { orderValueLabel, orderValueWord } from './orderValueLabels'

/** The change being confirmed, if any. */
export interface OrderChange {
  qty?: number
  price1?: number | null
  price2?: number | null
}

const HEDGE_LETTERS: Readonly<Record<string, string>> = { hedge: 'H', arbitrage: 'A', speculate: 'S' }
const NUMERIC_HEDGE_LETTERS: Readonly<Record<number, string>> = { 1: 'H', 2: 'A', 0: 'S' }

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v))

export function orderSideOf(order: Order): 'buy' | 'sell' | null {
  if (order.side === 'buy' || order.side === 'sell') return order.side
  if (order.order_side === 0) return 'buy'
  if (order.order_side === 1) return 'sell'
  return null
}

export const orderTypeLabel = (type: string | null | undefined): string => orderValueLabel('orderType', type)

function instrumentOf(order: Order): string {
  if (isStrategyOrder(order)) {
    const contract = (order.contract_id ?? '').trim()
    const prefix = `${STRATEGY_EXCHANGE}\\`
    return contract.toUpperCase().startsWith(prefix) ? contract.slice(prefix.length) : text(order.order_id)
  }
  return order.contract_id || [order.exchange_name, order.contract_name, order.contract_date].map(text).join('\\')
}

/** "current -> new", or the value alone when the change leaves it equal. */
function changed(current: unknown, next: unknown): string {
  const a = numberOrNull(current)
  const b = numberOrNull(next)
  const same = a !== null && b !== null ? a === b : text(current) === text(next)
  return same ? text(current) : `${text(current)} -> ${text(next)}`
}

function priceText(p1: number | null, p2: number | null): string {
  const parts = [p1, p2].filter((p): p is number => p !== null).map(String)
  return parts.length ? parts.join(' / ') : 'MKT'
}

export function existingOrderConfirmationDetails(order: Order, change: OrderChange = {}): ConfirmDetail[] {
  const side = orderSideOf(order)
  const qty = numberOrNull(order.qty) ?? numberOrNull(order.lots)
  const filled = numberOrNull(order.amount_filled) ?? 0
  const balance = numberOrNull(order.remaining_qty) ?? (qty === null ? null : Math.max(0, qty - filled))
  const price1 = numberOrNull(order.price1) ?? numberOrNull(order.price)
  const price2 = numberOrNull(order.price2)
  const priceNow = priceText(price1, price2)
  const priceChanged = change.price1 !== undefined || change.price2 !== undefined
  const priceNext = priceText(change.price1 !== undefined ? change.price1 : price1, change.price2 !== undefined ? change.price2 : price2)
  const hedge = order.canonical_hedge_flag ? HEDGE_LETTERS[order.canonical_hedge_flag] : undefined
  const label = (key: string) => t(`orders.confirmations.details.${key}`)
  return [
    { label: label('side'), value: orderValueLabel('side', side) },
    { label: label(isStrategyOrder(order) ? 'strategy' : 'symbol'), value: instrumentOf(order) },
    { label: label('account'), value: text(order.trader_account) },
    { label: label('type'), value: orderTypeLabel(order.order_type) },
    { label: label('qty'), value: change.qty !== undefined ? changed(qty, change.qty) : text(qty) },
    {
      label: label('balQty'),
      value: change.qty !== undefined ? changed(balance, Math.max(0, change.qty - filled)) : text(balance),
    },
    { label: label('price'), value: priceChanged ? changed(priceNow, priceNext) : priceNow },
    { label: label('hedgeFlag'), value: hedge ?? text(NUMERIC_HEDGE_LETTERS[order.hedge_flag ?? -1]) },
    { label: label('openClose'), value: orderValueWord('openClose', order.canonical_open_close) ?? text(order.open_close) },
  ]
}

/** The dialog's options for an existing order: its details, its side (for the colour), its type. */
export const existingOrderConfirmation = (order: Order, change: OrderChange = {}): OrderConfirmationOptions => ({
  details: existingOrderConfirmationDetails(order, change),
  side: orderSideOf(order),
  orderTypeLabel: orderTypeLabel(order.order_type) || null,
})
