// One batch of row changes, as screens hand it to their grid (BaseDataGrid's applyRowTransaction),
// and what the grid does after one.
import type { GridApi } from 'ag-grid-community'

export interface RowChange<Row> {
  add?: Row[]
  update?: Row[]
  remove?: Row[]
}

/** What a screen keeps of its grid to send it changes. */
export interface RowTransactionTarget<Row> {
  applyRowTransaction(change: RowChange<Row>): void
}

/**
 * Lets the grid skip re-sorting and re-filtering every row after a transaction that only
 * updates rows while no sort or filter is in force: that pass then changes nothing, and a
 * price grid that updates its rows every frame would still pay for it over all of them.
 * Once the user sorts or filters, updates re-sort and re-filter the rows as before.
 */
export function skipIdleModelUpdates(api: GridApi): void {
  const follow = () => {
    if (api.isDestroyed()) return
    const ordered = api.isAnyFilterPresent() || api.getColumnState().some((column) => column.sort)
    api.setGridOption('suppressModelUpdateAfterUpdateTransaction', !ordered)
  }
  for (const event of ['sortChanged', 'filterChanged', 'newColumnsLoaded'] as const) api.addEventListener(event, follow)
  follow()
}
