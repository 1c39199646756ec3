// Grid rows of the orders and trades screens turned into recap records.
import type { Order, OrderWithSeq, TradeFillWithSeq } from '@/shared/events.generated'
import { formatInstrumentContractLabel } from '@/components/instruments/instrumentLabels'
import type { RecapRecord, RecapValue } from './recapAggregation'

const text = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value))
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null)
const positive = (value: unknown) => (num(value) ?? 0) > 0
const trimmed = (value: unknown) => text(value).trim()

export interface RecapOrderRow extends OrderWithSeq {
  id: string
}

export interface RecapFillRow extends TradeFillWithSeq {
  id: string
}

const contractOf = (entry: { contract_id?: string | null }) => formatInstrumentContractLabel(text(entry.contract_id))

/** Orders with something filled. */
export function orderRowsToRecapRecords(rows: readonly RecapOrderRow[]): RecapRecord[] {
  return rows
    .filter((row) => positive(row.order.amount_filled))
    .map(({ id, order }) => ({
      id,
      values: {
        account: text(order.trader_account),
        relatedOrderId: text(order.related_order_id),
        originalOrderId: text(order.original_order_id),
        contract: contractOf(order),
        side: text(order.side),
        type: text(order.order_type),
        status: text(order.status),
        qty: num(order.qty),
        filled: num(order.amount_filled),
        remaining: num(order.remaining_qty),
        avgPrice: num(order.average_price),
      } satisfies Record<string, RecapValue>,
    }))
}

/** Fills with a quantity. */
export function tradeRowsToRecapRecords(rows: readonly RecapFillRow[]): RecapRecord[] {
  return rows
    .filter((row) => positive(row.fill.qty))
    .map(({ id, fill }) => ({
      id,
      values: {
        account: text(fill.trader_account),
        originalOrderId: text(fill.original_order_id),
        contract: contractOf(fill),
        side: text(fill.side),
        user: text(fill.user_id),
        qty: num(fill.qty),
        price: num(fill.price),
        commission: num(fill.commission),
      },
    }))
}

/** The selected orders' original order ids, each with the first selected order that has it. */
export function recapSourceOrders(rows: readonly RecapOrderRow[]): Map<string, Order> {
  const sources = new Map<string, Order>()
  for (const { order } of rows) {
    const id = trimmed(order.original_order_id)
    if (id && !sources.has(id)) sources.set(id, order)
  }
  return sources
}

/** One record per fill of a spread whose fills trade more than one contract. */
export function orderRowsToLegRecapRecords(rows: readonly RecapOrderRow[], fills: readonly TradeFillWithSeq[]): RecapRecord[] {
  const sources = recapSourceOrders(rows)
  const byOriginal = new Map<string, TradeFillWithSeq[]>()
  for (const entry of fills) {
    const id = trimmed(entry.fill.original_order_id)
    if (!sources.has(id) || !positive(entry.fill.qty)) continue
    const list = byOriginal.get(id)
    if (list) list.push(entry)
    else byOriginal.set(id, [entry])
  }
  const records: RecapRecord[] = []
  for (const [id, legs] of byOriginal) {
    if (new Set(legs.map((leg) => trimmed(leg.fill.contract_id))).size < 2) continue
    const source = sources.get(id)!
    for (const { seq, fill } of legs) {
      records.push({
        id: `leg-fill-${seq}`,
        values: {
          account: text(source.trader_account) || text(fill.trader_account),
          relatedOrderId: text(source.related_order_id),
          originalOrderId: id,
          contract: contractOf(fill),
          side: text(fill.side),
          qty: num(fill.qty),
          price: num(fill.price),
        },
      })
    }
  }
  return records
}
