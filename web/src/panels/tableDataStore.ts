// The ordered rows of a table the trader edits (a watchlist, for one), with its selection,
// and the saved form its panel's row persistence stores.
import { ref, shallowRef } from 'vue'

export interface TableDataPersisted<R> {
  order: string[]
  rows: Record<string, R>
}

export function useTableDataStore<Row extends { id: string }, Saved>(
  restoreRow: (saved: Saved) => Row | null,
  serializeRow: (row: Row) => Saved,
) {
  const rowsMap = shallowRef(new Map<string, Row>())
  const order = ref<string[]>([])
  const selectedRowIds = ref<string[]>([])
  const changed = () => (rowsMap.value = new Map(rowsMap.value))

  function loadPersisted(data: TableDataPersisted<Saved> | null): void {
    const map = new Map<string, Row>()
    const ids: string[] = []
    for (const id of data?.order ?? []) {
      const saved = data?.rows[id]
      if (saved === undefined) continue
      const row = restoreRow(saved)
      if (!row) continue
      map.set(row.id, row)
      ids.push(row.id)
    }
    rowsMap.value = map
    order.value = ids
    selectedRowIds.value = []
  }

  function toJSON(): TableDataPersisted<Saved> {
    const rows: Record<string, Saved> = {}
    for (const id of order.value) {
      const row = rowsMap.value.get(id)
      if (row) rows[id] = serializeRow(row)
    }
    return { order: [...order.value], rows }
  }

  function addRow(row: Row): Row {
    rowsMap.value.set(row.id, row)
    changed()
    if (!order.value.includes(row.id)) order.value.push(row.id)
    return row
  }

  const updateRow = (row: Row): Row => addRow(row)

  function removeById(id: string): void {
    if (!rowsMap.value.delete(id)) return
    changed()
    order.value = order.value.filter((x) => x !== id)
    selectedRowIds.value = selectedRowIds.value.filter((x) => x !== id)
  }

  /** The order becomes exactly these rows; rows left out stay in the map but are no longer listed or saved. */
  const reorder = (rows: Row[]) => void (order.value = rows.map((r) => r.id))

  const addSelection = (id: string) => void (selectedRowIds.value.includes(id) || selectedRowIds.value.push(id))
  const removeSelection = (id: string) => void (selectedRowIds.value = selectedRowIds.value.filter((x) => x !== id))
  const clearSelection = () => void (selectedRowIds.value = [])

  return { rowsMap, order, selectedRowIds, loadPersisted, toJSON, addRow, updateRow, removeById, reorder, addSelection, removeSelection, clearSelection }
}
