// Copying grid rows as tab-separated text, the form spreadsheets paste.
import type { Column, GridApi, IRowNode } from 'ag-grid-community'

/** Quotes a field that would otherwise break the row or column structure. */
function tsvField(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value)
  return /[\t\n\r"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text
}

const byDisplayIndex = (a: IRowNode, b: IRowNode) => (a.rowIndex ?? 0) - (b.rowIndex ?? 0)

export function gridRowsToTsv(api: GridApi, nodes: readonly IRowNode[], columns: readonly Column[], withHeaders: boolean): string {
  const lines: string[] = []
  if (withHeaders) lines.push(columns.map((c) => tsvField(api.getDisplayNameForColumn(c, null))).join('\t'))
  for (const node of [...nodes].sort(byDisplayIndex)) {
    lines.push(columns.map((c) => tsvField(api.getCellValue({ rowNode: node, colKey: c, useFormatter: true }))).join('\t'))
  }
  return lines.join('\n')
}

export interface CopyTarget {
  node: IRowNode | null
  column: Column | null
}

/**
 * The text a copy takes: the selected rows with every displayed column; without a selection,
 * the cell the copy was asked on.
 */
export function gridCopyText(api: GridApi, withHeaders: boolean, target?: CopyTarget): string | null {
  const selected = api.getSelectedNodes()
  if (selected.length > 0) return gridRowsToTsv(api, selected, api.getAllDisplayedColumns(), withHeaders)
  if (target?.node && target.column) return gridRowsToTsv(api, [target.node], [target.column], withHeaders)
  return null
}

/** Copies through a hidden, read-only text field: the way left when the clipboard interface
 *  is missing or refused (the desktop's web view may refuse it). */
function copyThroughTextField(text: string): void {
  const field = document.createElement('textarea')
  field.value = text
  field.readOnly = true
  field.setAttribute('aria-hidden', 'true')
  field.style.position = 'fixed'
  field.style.opacity = '0'
  document.body.appendChild(field)
  field.select()
  try {
    if (!document.execCommand('copy')) console.warn('[BaseDataGrid] clipboard write failed')
  } finally {
    field.remove()
  }
}

export async function copyToClipboard(text: string | null): Promise<void> {
  if (text === null) return
  if (!navigator.clipboard?.writeText) {
    copyThroughTextField(text)
    return
  }
  try {
    await navigator.clipboard.writeText(text)
  } catch {
    copyThroughTextField(text)
  }
}

export function copySelectedRowsWithHeaders(api: GridApi): Promise<void> {
  return copyToClipboard(gridCopyText(api, true))
}
