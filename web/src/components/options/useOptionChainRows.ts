// The chain's rows as the streams change them: price ticks and greeks events land on their
// contract's side of its row, and the rows changed since the last display frame reach the
// grid as one transaction. Ticks and events of contracts not in the grid are ignored.
import { shallowRef } from 'vue'
import type { MarketDataGreeks, MarketDataPrice } from '@/shared/events.generated'
import { markFrontendRendered } from '@/events/appEvents'
import { contractKey } from '@/stores/contractRecords'
import { framePacer } from '@/components/charts/useChart'
import { withGreeks, withTick, type ChainRow, type ChainRows, type ChainSide, type RowSlot } from './optionChainState'

export interface RowSink {
  applyTransactionAsync(transaction: { update: ChainRow[] }): unknown
}

export function useOptionChainRows(sink: () => RowSink | null | undefined) {
  /** Every row of the term by id, newest version. */
  let byId = new Map<string, ChainRow>()
  let slots = new Map<string, RowSlot>()
  /** The term's rows in strike order, replaced whenever the term's structure changes. */
  const rows = shallowRef<ChainRow[]>([])
  const changed = new Set<string>()

  const flush = framePacer(() => {
    const grid = sink()
    const update = [...changed].map((id) => byId.get(id)).filter((row): row is ChainRow => !!row)
    changed.clear()
    if (grid && update.length) grid.applyTransactionAsync({ update })
  })

  function replace(next: ChainRows): void {
    byId = new Map(next.rows.map((row) => [row.id, row]))
    slots = next.slots
    changed.clear()
    flush.cancel()
    rows.value = next.rows
  }

  function change(contractId: unknown, apply: (row: ChainRow, side: ChainSide) => ChainRow): void {
    const slot = slots.get(contractKey(contractId))
    const row = slot && byId.get(slot.rowId)
    if (!slot || !row) return
    byId.set(row.id, apply(row, slot.side))
    changed.add(row.id)
    flush.request()
  }

  function applyPrices(batch: Record<string, MarketDataPrice>): void {
    for (const id in batch) {
      const tick = batch[id]
      change(tick?.contract_id, (row, side) => withTick(row, side, tick))
    }
  }

  function applyGreeks(greeks: MarketDataGreeks | null | undefined): void {
    if (!greeks) return
    markFrontendRendered(greeks.latency)
    change(greeks.contract_id, (row, side) => withGreeks(row, side, greeks))
  }

  /** The current version of each row (the grid's rows are replaced with these). */
  const current = (list: readonly ChainRow[]) => list.map((row) => byId.get(row.id) ?? row)

  return { rows, replace, applyPrices, applyGreeks, current, dispose: flush.cancel }
}
