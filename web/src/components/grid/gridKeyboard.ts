// Shortcuts of read-only tables: select all, copy with headers, and no paste.
import type { GridApi } from 'ag-grid-community'
import { copySelectedRowsWithHeaders } from './gridClipboard'

export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable
}

export function handleReadOnlyGridKeyboardShortcut({ api, event }: { api: GridApi; event: KeyboardEvent }): void {
  if (!(event.ctrlKey || event.metaKey) || isTextEntryTarget(event.target)) return
  switch (event.key.toLowerCase()) {
    case 'a':
      event.preventDefault()
      api.selectAll('filtered')
      break
    case 'c':
      event.preventDefault()
      void copySelectedRowsWithHeaders(api)
      break
    case 'v':
      event.preventDefault()
      break
  }
}
