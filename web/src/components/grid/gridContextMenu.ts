// The grid's context menu, built as plain items so the pop-up only draws them.
import type { GridApi, IRowNode } from 'ag-grid-community'
import { copyToClipboard, gridCopyText, type CopyTarget } from './gridClipboard'

export type MenuIcon = 'filter' | 'columns' | 'copy' | 'export' | 'plus' | 'trash' | 'fit'

export interface MenuAction {
  key: string
  label: string
  icon?: MenuIcon
  disabled?: boolean
  action: () => void
}

export type MenuEntry = MenuAction | 'separator'

export type Translate = (key: string, values?: Record<string, unknown>) => string

export interface ContextMenuRequest<Row> {
  api: GridApi<Row>
  t: Translate
  /** The grid's own texts (copy, export, reset columns) in the page's language. */
  gridText: (key: string, fallback: string) => string
  /** The right-clicked row, or null outside the rows. */
  node: IRowNode<Row> | null
  target?: CopyTarget
  allowAddBlank: boolean
  allowRemove: boolean
  onAddBlank(index: number): void
  onRemove(rows: Row | Row[]): void
}

function rowItems<Row>(req: ContextMenuRequest<Row>): MenuEntry[] {
  const { api, t, node } = req
  const items: MenuEntry[] = []
  if (node) {
    const index = node.rowIndex ?? api.getDisplayedRowCount() - 1
    if (req.allowAddBlank) {
      items.push({ key: 'add-blank-below', label: t('dataGrid.contextMenu.addBlankRowBelow'), icon: 'plus', action: () => req.onAddBlank(index + 1) })
    }
    if (req.allowRemove) {
      const selected = api.getSelectedRows()
      items.push(
        selected.length > 1
          ? { key: 'remove-rows', label: t('dataGrid.contextMenu.removeRows', { count: selected.length }), icon: 'trash', action: () => req.onRemove(selected) }
          : { key: 'remove-row', label: t('dataGrid.contextMenu.removeRow'), icon: 'trash', action: () => req.onRemove(node.data as Row) },
      )
    }
  } else if (req.allowAddBlank) {
    items.push({ key: 'add-blank', label: t('dataGrid.contextMenu.addBlankRow'), icon: 'plus', action: () => req.onAddBlank(api.getDisplayedRowCount()) })
  }
  if (items.length > 0) items.push('separator')
  return items
}

export function buildWatchlistContextMenu<Row>(req: ContextMenuRequest<Row>): MenuEntry[] {
  const { api, t, gridText } = req
  const resetItems: MenuEntry[] = [
    {
      key: 'reset-filters',
      label: t('dataGrid.contextMenu.resetFilters'),
      icon: 'filter',
      disabled: !api.isAnyFilterPresent(),
      action: () => {
        api.setFilterModel(null)
        api.onFilterChanged()
      },
    },
    { key: 'reset-columns', label: gridText('resetColumns', 'Reset Columns'), icon: 'columns', action: () => api.resetColumnState() },
    'separator',
  ]
  const baseItems: MenuEntry[] = [
    { key: 'copy', label: gridText('copy', 'Copy'), icon: 'copy', action: () => void copyToClipboard(gridCopyText(api, false, req.target)) },
    {
      key: 'copy-with-headers',
      label: gridText('copyWithHeaders', 'Copy With Headers'),
      icon: 'copy',
      action: () => void copyToClipboard(gridCopyText(api, true, req.target)),
    },
    'separator',
    { key: 'export', label: gridText('csvExport', 'CSV Export'), icon: 'export', action: () => api.exportDataAsCsv() },
  ]
  return [...rowItems(req), ...resetItems, ...baseItems]
}

/** The header menu: the grid's auto-size items, then fitting the columns to the table. */
export function withFitColumnsItem(items: MenuEntry[], fitItem: MenuAction): MenuEntry[] {
  const autoSizeAt = Math.max(
    items.findIndex((i) => i !== 'separator' && i.key === 'auto-size-all'),
    items.findIndex((i) => i !== 'separator' && i.key === 'auto-size-this'),
  )
  if (autoSizeAt < 0) return [fitItem, 'separator', ...items]
  return [...items.slice(0, autoSizeAt + 1), fitItem, ...items.slice(autoSizeAt + 1)]
}
