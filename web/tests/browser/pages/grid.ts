// A table on its own, driven by the browser tests through window.gridPage.
import { createApp, h, shallowRef } from 'vue'
import type { ColDef, GridApi } from 'ag-grid-community'
import { i18n } from '@/i18n'
import BaseDataGrid from '@/components/grid/BaseDataGrid.vue'
import { handleReadOnlyGridKeyboardShortcut } from '@/components/grid/gridKeyboard'
import { buildRowGroupingGridOptions, rowGroupingDefaultColDef } from '@/components/grid/rowGrouping'
import { applyGridUiState, collectGridUiState, type GridUiSnapshot } from '@/components/grid/gridUiState'

interface Row {
  id: string
  symbol: string
  price: number
  qty: number
  desk: string
}

// "?group" shows the table with row grouping and a desk column to group by.
const grouping = location.search.includes('group')

const rows = shallowRef<Row[]>(
  Array.from({ length: 10 }, (_, i) => ({ id: `r${i + 1}`, symbol: `SYM${i + 1}`, price: 100 + i, qty: (i + 1) * 10, desk: i % 2 ? 'B' : 'A' })),
)
const columns = (suffix = ''): ColDef<Row>[] => [
  ...(grouping ? [{ field: 'desk' as const, headerName: 'Desk' }] : []),
  { field: 'symbol', headerName: `Symbol${suffix}`, filter: true },
  { field: 'price', headerName: `Price${suffix}`, cellRenderer: 'FlashCell', sortable: true },
  { field: 'qty', headerName: `Qty${suffix}`, headerTooltip: '' },
]
const columnDefs = shallowRef(columns())
const events: { name: string; args: unknown[] }[] = []
let api: GridApi<Row> | null = null
const record = (name: string) => (...args: unknown[]) => events.push({ name, args: JSON.parse(JSON.stringify(args ?? null)) })

const gridPage = {
  events,
  get api() {
    return api
  },
  setColumnDefs: (suffix: string) => (columnDefs.value = columns(suffix)),
  setPrice(id: string, price: number) {
    rows.value = rows.value.map((r) => (r.id === id ? { ...r, price } : r))
  },
  selectedIds: () => (api?.getSelectedRows() ?? []).map((r) => r.id),
  snapshot: (): GridUiSnapshot => collectGridUiState(api),
  apply: (snapshot: GridUiSnapshot) => applyGridUiState(api, snapshot),
}
Object.assign(window, { gridPage })

createApp({
  render: () =>
    h(BaseDataGrid<Row>, {
      height: '640px', // every row in view, grouped ones too: the grid draws only those
      enableRowDrag: location.search.includes('drag'),
      freezeRowDataWhileDragging: location.search.includes('drag'),
      width: '700px',
      rowData: rows.value,
      columnDefs: columnDefs.value,
      defaultColDef: grouping ? rowGroupingDefaultColDef : undefined,
      gridOptions: {
        ...(grouping ? buildRowGroupingGridOptions<Row>(i18n.global.t) : {}),
        rowSelection: { mode: 'multiRow', checkboxes: false, headerCheckbox: false },
        onCellKeyDown: handleReadOnlyGridKeyboardShortcut,
      },
      onGridReady: (gridApi: GridApi<Row>) => {
        api = gridApi
      },
      onRowClick: record('row-click'),
      onAddBlank: record('add-blank'),
      onRemoveRow: record('remove-row'),
      onRowReorder: record('row-reorder'),
    }),
})
  .use(i18n)
  .mount('#app')
