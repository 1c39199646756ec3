// The columns of the "Trades" grid.
import type { ColDef } from 'ag-grid-community'
import { formatInstrumentExchangeLabel } from '@/components/instruments/instrumentLabels'
import { contractColumn } from '@/components/orders/blotterColumns'
import { compareTimes } from '@/components/orders/orderRows'
import { orderValueColumn } from '@/components/orders/orderValueLabels'
import type { TradeFillRow } from './tradeFillRows'

const asText = ({ value }: { value: unknown }) => (value === null || value === undefined ? '' : String(value))

export function buildTradeFillColumns(t: (key: string) => string): ColDef<TradeFillRow>[] {
  const label = (key: string) => t(`columns.tradeFills.${key}`)
  const col = (field: keyof TradeFillRow, key: string, width: number, min = false, extra: ColDef<TradeFillRow> = {}): ColDef<TradeFillRow> => ({
    field,
    headerName: label(key),
    ...(min ? { minWidth: width } : { width }),
    ...extra,
  })
  return [
    col('timestamp', 'time', 150, true, { comparator: compareTimes, sort: 'desc' }),
    contractColumn(label('contract')),
    col('exchange_name', 'exchange', 110, false, { valueFormatter: ({ value }) => formatInstrumentExchangeLabel(String(value ?? '')) }),
    col('product_name', 'product', 110),
    col('contract_date', 'contractDate', 110),
    col('side', 'side', 80, false, orderValueColumn('side')),
    col('qty', 'qty', 80, false, { valueGetter: ({ data }) => data?.qty ?? 0 }),
    col('price', 'price', 100, false, { valueFormatter: asText }),
    col('trader_account', 'trader', 120),
    col('user_id', 'user', 110),
    col('api_id', 'api', 100),
    col('order_id', 'orderId', 140, true),
    col('client_order_id', 'clientOrderId', 150, true),
    col('original_order_id', 'originalOrderId', 150, true),
    col('fill_id', 'fillId', 140, true),
    col('open_close', 'openClose', 110, false, orderValueColumn('openClose')),
    col('hedge_flag', 'hedge', 90, false, orderValueColumn('hedgeFlag')),
    col('broker_fill_id', 'brokerFillId', 150, true),
    col('broker_order_id', 'brokerOrderId', 150, true),
    col('broker_contract_symbol', 'brokerContract', 150, true),
    col('c_strategy', 'strategy', 120, true),
    col('commission', 'commission', 110, false, { valueFormatter: asText }),
    col('trade_date', 'tradeDate', 140, true),
    col('currency', 'currency', 90),
    col('c_book', 'book', 120),
    col('order_reference', 'orderRef', 140, true),
    col('original_user_id', 'originalUser', 140, true),
  ]
}
