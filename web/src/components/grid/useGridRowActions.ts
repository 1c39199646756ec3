// Row-action handlers a table hands to its grid events; each waits for its callback.
export interface GridRowActionCallbacks<Row> {
  onReorder?: (rows: Row[]) => unknown
  onRemove?: (row: Row | Row[]) => unknown
  onAdd?: (index?: number) => unknown
  onEdit?: (row: Row) => unknown
}

export function useGridRowActions<Row>(callbacks: GridRowActionCallbacks<Row>) {
  return {
    async handleReorder(rows: Row[] | null | undefined) {
      if (Array.isArray(rows) && rows.length > 0) await callbacks.onReorder?.(rows)
    },
    async handleRemove(row: Row | Row[] | null | undefined) {
      if (row !== null && row !== undefined) await callbacks.onRemove?.(row)
    },
    async handleAdd(index?: number) {
      await callbacks.onAdd?.(index)
    },
    async handleEdit(row: Row | null | undefined) {
      if (row !== null && row !== undefined) await callbacks.onEdit?.(row)
    },
  }
}
