// Multi-row selection by row clicks: plain click selects one row, Ctrl/Cmd/Alt toggles,
// Shift selects the displayed range from the anchor row.
import type { GridApi, IRowNode, GridOptions } from 'ag-grid-community'

export interface ClickModifiers {
  shiftKey: boolean
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
}

export function isMultiRowSelection(option: GridOptions['rowSelection']): boolean {
  return option === 'multiple' || (typeof option === 'object' && option !== null && option.mode === 'multiRow')
}

const rowIdOf = (node: IRowNode): string | null => {
  const id = node.data?.id
  return typeof id === 'string' && id.trim() !== '' ? id : null
}

/** The ids between two rows, both included, in display order; empty when either is not displayed. */
export function collectDisplayedRowIdRange(api: GridApi, anchorId: string, clickedId: string): string[] {
  const ids: string[] = []
  api.forEachNodeAfterFilterAndSort((node) => {
    const id = rowIdOf(node)
    if (id !== null) ids.push(id)
  })
  const from = ids.indexOf(anchorId)
  const to = ids.indexOf(clickedId)
  if (from < 0 || to < 0) return []
  return ids.slice(Math.min(from, to), Math.max(from, to) + 1)
}

function selectOnly(api: GridApi, nodes: IRowNode[]): void {
  api.deselectAll()
  api.setNodesSelected({ nodes, newValue: true })
}

/**
 * Applies one click to the selection and returns the new anchor. Rows without a usable id
 * leave the selection and the anchor alone.
 */
export function applyRowClickSelection(
  api: GridApi,
  node: IRowNode,
  modifiers: ClickModifiers,
  anchorId: string | null,
): string | null {
  const clickedId = rowIdOf(node)
  if (clickedId === null) return anchorId
  if (modifiers.shiftKey && anchorId !== null) {
    const range = collectDisplayedRowIdRange(api, anchorId, clickedId)
    if (range.length > 0) {
      selectOnly(api, range.map((id) => api.getRowNode(id)).filter((n): n is IRowNode => !!n))
      return anchorId
    }
    // The anchor was filtered away or reloaded: start over from the clicked row.
    selectOnly(api, [node])
    return clickedId
  }
  if (modifiers.ctrlKey || modifiers.metaKey || modifiers.altKey) node.setSelected(!node.isSelected())
  else selectOnly(api, [node])
  return clickedId
}

/**
 * One arrow key on a multi-row table: the cursor moves to the next or previous displayed
 * row; alone it selects only that row, with Shift the range from the anchor. Returns the new
 * cursor and anchor (unchanged at either end of the table).
 */
export function applyArrowSelection(
  api: GridApi,
  step: 1 | -1,
  extend: boolean,
  cursorId: string | null,
  anchorId: string | null,
): { cursor: string | null; anchor: string | null } {
  const ids: string[] = []
  api.forEachNodeAfterFilterAndSort((node) => {
    const id = rowIdOf(node)
    if (id !== null) ids.push(id)
  })
  if (ids.length === 0) return { cursor: null, anchor: null }
  const at = cursorId === null ? -1 : ids.indexOf(cursorId)
  const next = at < 0 ? (step > 0 ? 0 : ids.length - 1) : Math.min(ids.length - 1, Math.max(0, at + step))
  const cursor = ids[next]
  const node = api.getRowNode(cursor)
  if (!node) return { cursor: cursorId, anchor: anchorId }
  api.ensureIndexVisible(node.rowIndex ?? next)
  if (extend && anchorId !== null && ids.includes(anchorId)) {
    selectOnly(api, collectDisplayedRowIdRange(api, anchorId, cursor).map((id) => api.getRowNode(id)).filter((n): n is IRowNode => !!n))
    return { cursor, anchor: anchorId }
  }
  selectOnly(api, [node])
  return { cursor, anchor: cursor }
}
