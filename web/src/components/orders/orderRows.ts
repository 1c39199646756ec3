// The orders screen's rows: each order a row in "Live Orders" or "Completed Orders", kept in
// an index by row id so a batch of order changes becomes one row transaction per grid.
import type { Order, OrderWithSeq } from '@/shared/events.generated'
import type { OrderDelta } from '@/stores/orders'
import { isCompletedOrder, orderRowId } from '@/utils/orderIdentity'

/** The version with its order's members on top, so the grid can filter and group by them. */
export type OrderRow = Order & OrderWithSeq & { id: string }

export type OrderSection = 'live' | 'completed'

export interface RowTransaction {
  add: OrderRow[]
  update: OrderRow[]
  remove: OrderRow[]
}

export const toOrderRow = (entry: OrderWithSeq): OrderRow => ({ ...entry.order, seq: entry.seq, order: entry.order, id: orderRowId(entry) })

export const sectionOf = (entry: OrderWithSeq): OrderSection => (isCompletedOrder(entry.order) ? 'completed' : 'live')

/** A time value for sorting: a number or a date-time text as its instant, other text as text. */
function timeKey(value: unknown): { rank: number; instant: number; text: string } {
  if (typeof value === 'number' && Number.isFinite(value)) return { rank: 1, instant: value, text: '' }
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text) return { rank: 0, instant: 0, text: '' }
  const instant = Date.parse(text.includes('T') || !text.includes(' ') ? text : text.replace(' ', 'T'))
  return Number.isNaN(instant) ? { rank: 2, instant: 0, text } : { rank: 1, instant, text: '' }
}

/** Compares two time values; an empty value comes before every other one. */
export function compareTimes(a: unknown, b: unknown): number {
  const x = timeKey(a)
  const y = timeKey(b)
  if (x.rank !== y.rank) return x.rank - y.rank
  if (x.rank === 1) return x.instant - y.instant
  return x.text < y.text ? -1 : x.text > y.text ? 1 : 0
}

/** The field each section is ordered by, newest first. */
export const SECTION_TIME_FIELD = { live: 'submit_time', completed: 'last_updated_time' } as const

export function sortSectionRows(rows: OrderRow[], section: OrderSection): OrderRow[] {
  const field = SECTION_TIME_FIELD[section]
  return rows.sort((a, b) => compareTimes(b.order[field], a.order[field]) || b.seq - a.seq)
}

const emptyTransaction = (): RowTransaction => ({ add: [], update: [], remove: [] })

export class OrderRowIndex {
  private readonly rows = new Map<string, { row: OrderRow; section: OrderSection }>()

  rebuild(orders: Iterable<OrderWithSeq>): void {
    this.rows.clear()
    for (const entry of orders) {
      const row = toOrderRow(entry)
      this.rows.set(row.id, { row, section: sectionOf(entry) })
    }
  }

  /** The section's rows in its default order. */
  rowsOf(section: OrderSection): OrderRow[] {
    const rows = [...this.rows.values()].filter((slot) => slot.section === section).map((slot) => slot.row)
    return sortSectionRows(rows, section)
  }

  /** One batch of order changes as one transaction per section; a row whose status moved it
   *  leaves one grid and enters the other in the same batch. */
  applyDeltas(deltas: readonly OrderDelta[]): Record<OrderSection, RowTransaction> {
    const out = { live: emptyTransaction(), completed: emptyTransaction() }
    for (const { prev, next } of deltas) {
      const row = toOrderRow(next)
      const section = sectionOf(next)
      const prevId = prev ? orderRowId(prev) : null
      if (prevId !== null && prevId !== row.id) this.removeRow(prevId, out)
      const held = this.rows.get(row.id)
      if (held && held.section === section) {
        out[section].update.push(row)
      } else {
        if (held) out[held.section].remove.push(held.row)
        out[section].add.push(row)
      }
      this.rows.set(row.id, { row, section })
    }
    return out
  }

  get(id: string): OrderRow | undefined {
    return this.rows.get(id)?.row
  }

  private removeRow(id: string, out: Record<OrderSection, RowTransaction>): void {
    const held = this.rows.get(id)
    if (!held) return
    this.rows.delete(id)
    out[held.section].remove.push(held.row)
  }
}
