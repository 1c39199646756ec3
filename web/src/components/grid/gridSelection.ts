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
