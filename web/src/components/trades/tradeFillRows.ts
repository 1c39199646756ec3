// The trades grid's rows: each shown fill with its members on top, newest first.
import type { TradeFill, TradeFillWithSeq } from '@/shared/events.generated'
import type { FillDelta } from '@/stores/tradeFills'
import { fillStorageKey } from '@/stores/tradeFills'
import { compareTimes } from '@/components/orders/orderRows'
import type { RowChange } from '@/components/grid/rowTransactions'

export type TradeFillRow = TradeFill & TradeFillWithSeq & { id: string }

export const toTradeFillRow = (entry: TradeFillWithSeq): TradeFillRow => ({ ...entry.fill, seq: entry.seq, fill: entry.fill, id: fillStorageKey(entry) })

export const sortTradeFillRows = (rows: TradeFillRow[]): TradeFillRow[] =>
  rows.sort((a, b) => compareTimes(b.timestamp, a.timestamp) || b.seq - a.seq)

/** One batch of fill changes as one row transaction: a changed id updated, a new one added. */
export function fillRowChanges(deltas: readonly FillDelta[]): RowChange<TradeFillRow> {
  const change = { add: [] as TradeFillRow[], update: [] as TradeFillRow[] }
  for (const { prev, next } of deltas) {
    const row = toTradeFillRow(next)
    if (prev && fillStorageKey(prev) === row.id) change.update.push(row)
    else change.add.push(row)
  }
  return change
}
