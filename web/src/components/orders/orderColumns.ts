// The columns of the two orders grids. "Live Orders" adds the control cell and turns the
// quantity and prices into ladders.
import type { ColDef, ValueGetterParams } from 'ag-grid-community'
import { compareTimes, type OrderRow, type OrderSection } from './orderRows'
import type { ControlCellActions } from './OrdersControlCell.vue'
import type { LadderCellParams } from './OrdersLadderCell.vue'
import { numberOrNull } from './orderLifecycleRequests'
import { orderValueColumn } from './orderValueLabels'
import { contractColumn } from './blotterColumns'

export interface LadderCells {
  qty(row: OrderRow): LadderCellParams
  price(row: OrderRow, field: 'price1' | 'price2'): LadderCellParams
}

/** A column without a width of its own is as wide as its label needs. */
const labelWidth = (label: string) => 14 * (label.length || 8) + 40

const timeColumn = (field: keyof OrderRow, label: string, sorted = false): ColDef<OrderRow> => ({
  field,
  headerName: label,
  comparator: compareTimes,
  // A time is read whole: date and seconds.
  minWidth: 150,
  ...(sorted ? { sort: 'desc' as const } : {}),
})

function avgPriceText({ data }: ValueGetterParams<OrderRow>): number | null {
  const avg = numberOrNull(data?.average_price)
  if (avg === null) return null
  const filled = numberOrNull(data?.amount_filled)
  return avg === 0 && !(filled !== null && filled > 0) ? null : avg
}

export function buildOrderColumns(
  section: OrderSection,
  t: (key: string) => string,
  cells: { actions: ControlCellActions; ladders: LadderCells },
): ColDef<OrderRow>[] {
  const label = (key: string) => t(`columns.orders.${key}`)
  const live = section === 'live'
  /** In "Live Orders" the cell is a ladder wherever `make` gives one. */
  const ladder = (make: (row: OrderRow) => LadderCellParams | null): ColDef<OrderRow> => {
    if (!live) return {}
    return {
      cellRendererSelector: ({ data }) => {
        const params = data ? make(data) : null
        return params ? { component: 'OrdersLadderCell', params } : undefined
      },
    }
  }
  const columns: ColDef<OrderRow>[] = [
    timeColumn('last_updated_time', label('lastUpdatedTime'), !live),
    timeColumn('submit_time', label('submitTime'), live),
    timeColumn('exchange_update_time', label('exchangeUpdateTime')),
    { field: 'order_id', headerName: label('orderId') },
    { field: 'related_order_id', headerName: label('relatedOrderId') },
    { field: 'client_order_id', headerName: label('clientOrderId') },
    { field: 'original_order_id', headerName: label('originalOrderId') },
    contractColumn(label('contract')),
    { field: 'side', headerName: label('side'), ...orderValueColumn('side') },
    { field: 'order_type', headerName: label('type'), ...orderValueColumn('orderType') },
    { field: 'time_in_force', headerName: label('tif'), ...orderValueColumn('timeInForce') },
    { field: 'canonical_open_close', headerName: label('openClose'), ...orderValueColumn('openClose') },
    { field: 'canonical_hedge_flag', headerName: label('hedge'), ...orderValueColumn('hedgeFlag') },
    {
      field: 'qty',
      headerName: label('qty'),
      valueGetter: ({ data }) => numberOrNull(data?.qty) ?? numberOrNull(data?.lots) ?? 0,
      ...ladder(cells.ladders.qty),
    },
    { field: 'amount_filled', headerName: label('filled') },
    {
      field: 'price1',
      headerName: label('price'),
      valueGetter: ({ data }) => numberOrNull(data?.price1) ?? numberOrNull(data?.price),
      ...ladder((row) => cells.ladders.price(row, 'price1')),
    },
    {
      field: 'price2',
      headerName: label('price2'),
      valueGetter: ({ data }) => numberOrNull(data?.price2),
      ...ladder((row) => (numberOrNull(row.price2) === null ? null : cells.ladders.price(row, 'price2'))),
    },
    { field: 'average_price', headerName: label('avgPrice'), valueGetter: avgPriceText },
    { field: 'status', headerName: label('status') },
    { field: 'trader_account', headerName: label('account') },
    { field: 'c_book', headerName: label('book') },
    { field: 'c_strategy', headerName: label('strategy') },
    { field: 'non_exec_reason', headerName: label('nonExecReason') },
    { field: 'remarks', headerName: label('remarks') },
  ]
  for (const column of columns) column.width ??= labelWidth(column.headerName ?? '')
  if (!live) return columns
  const control: ColDef<OrderRow> = {
    colId: 'control',
    headerName: '',
    headerTooltip: label('control'),
    width: 80,
    sortable: false,
    filter: false,
    suppressHeaderMenuButton: true,
    enableRowGroup: false,
    cellRenderer: 'OrdersControlCell',
    cellRendererParams: { actions: cells.actions },
  }
  return [control, ...columns]
}
