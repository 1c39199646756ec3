// The floor of the orders stream benchmark: two bare AG Grids (no Vue, no worker, no store)
// with the orders screen's columns, fed the same order versions and fills straight from the
// feed worker with applyTransactionAsync. window.runGridStreamBench drives one run.
import { AllCommunityModule, ModuleRegistry, createGrid, themeQuartz, type ColDef, type GridApi } from 'ag-grid-community'
import { lagAfterPaint, runStream, type StreamOptions } from './streamBench'
import { fillOf, FILL_EVERY, orderKeyOf, orderOf, ORDERS, priceOf, startingOrders } from './ordersBench'

ModuleRegistry.registerModules([AllCommunityModule])
type Row = Record<string, unknown> & { id: string }

const ORDER_FIELDS = ['last_updated_time', 'submit_time', 'exchange_update_time', 'order_id', 'related_order_id', 'client_order_id', 'original_order_id', 'contract_id', 'side', 'order_type', 'time_in_force', 'canonical_open_close', 'canonical_hedge_flag', 'qty', 'amount_filled', 'price1', 'price2', 'average_price', 'status', 'trader_account', 'c_book', 'c_strategy', 'non_exec_reason', 'remarks']
const FILL_FIELDS = ['timestamp', 'contract_id', 'exchange_name', 'product_name', 'contract_date', 'side', 'qty', 'price', 'trader_account', 'user_id', 'fill_id']

function gridIn(height: string, fields: string[], rows: Row[]): GridApi<Row> {
  const host = document.createElement('div')
  host.style.cssText = `width: 1000px; height: ${height}`
  document.getElementById('app')!.appendChild(host)
  const columnDefs: ColDef<Row>[] = fields.map((field) => ({ field, headerName: field }))
  return createGrid(host, { theme: themeQuartz, rowData: rows, getRowId: (p) => p.data.id, columnDefs })
}

const orderRow = (entry: ReturnType<typeof orderOf>): Row => ({ ...entry.order, id: entry.order.client_order_id! })
const orders = gridIn('586px', ORDER_FIELDS, startingOrders(ORDERS).map(orderRow))
const fills = gridIn('293px', FILL_FIELDS, [])

async function runGridStreamBench(options: StreamOptions) {
  const lags: number[] = []
  let count = 0
  return runStream(options, lags, (ticks) => {
    const update: Row[] = []
    const add: Row[] = []
    for (const tick of ticks) {
      update.push(orderRow(orderOf(tick)))
      if (++count % FILL_EVERY === 0) {
        const fill = fillOf(tick)
        add.push({ ...fill.fill, id: fill.fill.fill_id! })
      }
    }
    const posted = ticks.map((tick) => tick.posted_at)
    orders.applyTransactionAsync({ update }, () => lagAfterPaint(lags, posted))
    if (add.length) fills.applyTransactionAsync({ add })
  }, (id) => orders.getRowNode(orderKeyOf(id))?.data?.price1, priceOf)
}

Object.assign(window, { runGridStreamBench })
