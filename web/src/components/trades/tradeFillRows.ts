// The trades grid's rows: each shown fill with its members on top, newest first.
import type { TradeFill, TradeFillWithSeq } from '@/shared/events.generated'
import type { FillDelta } from '@/stores/tradeFills'
import { fillStorageKey } from '@/stores/tradeFills'
import { compareTimes } from '@/components/orders/orderRows'

export type TradeFillRow = TradeFill & TradeFillWithSeq & { id: string }

export const toTradeFillRow = (entry: TradeFillWithSeq): TradeFillRow => ({ ...entry.fill, seq: entry.seq, fill: entry.fill, id: fillStorageKey(entry) })

export const sortTradeFillRows = (rows: TradeFillRow[]): TradeFillRow[] =>
  rows.sort((a, b) => compareTimes(b.timestamp, a.timestamp) || b.seq - a.seq)

/** The rows after one batch: a changed id in place, a new one added. */
export function applyFillDeltas(rows: readonly TradeFillRow[], deltas: readonly FillDelta[]): TradeFillRow[] {
  const byId = new Map(rows.map((row) => [row.id, row]))
  for (const { prev, next } of deltas) {
    const row = toTradeFillRow(next)
    if (prev && fillStorageKey(prev) !== row.id) byId.delete(fillStorageKey(prev))
    byId.set(row.id, row)
  }
  return [...byId.values()]
}
