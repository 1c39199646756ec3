// The columns of the "Positions" grid.
import type { ColDef } from 'ag-grid-community'
import { formatInstrumentExchangeLabel } from '@/components/instruments/instrumentLabels'
import { withTickDecimals, withTwoDecimals, type PositionRow } from './positionRowState'

export function buildPositionColumns(t: (key: string) => string): ColDef<PositionRow>[] {
  const label = (key: string) => t(`columns.positions.${key}`)
  const flash = (field: keyof PositionRow, key: string, width: number, min: boolean, format?: 'tick' | 'two'): ColDef<PositionRow> => ({
    field,
    headerName: label(key),
    ...(min ? { minWidth: width } : { width }),
    cellRenderer: 'FlashCell',
    ...(format === 'tick' ? { valueFormatter: ({ value, data }) => withTickDecimals(value, data?.tickDecimals) } : {}),
    ...(format === 'two' ? { valueFormatter: ({ value }) => withTwoDecimals(value) } : {}),
  })
  return [
    { field: 'traderAccount', headerName: label('trader'), minWidth: 110 },
    { field: 'exchange', headerName: label('exchange'), width: 110, valueFormatter: ({ value }) => formatInstrumentExchangeLabel(String(value ?? '')) },
    { field: 'product', headerName: label('product'), width: 110 },
    { field: 'contractDate', headerName: label('contract'), width: 110 },
    { field: 'buys', headerName: label('buys'), width: 90 },
    { field: 'sells', headerName: label('sells'), width: 90 },
    flash('net', 'net', 90, false),
    flash('buyAvg', 'buyAvg', 110, false, 'tick'),
    flash('sellAvg', 'sellAvg', 110, false, 'tick'),
    flash('lastPrice', 'last', 100, false, 'tick'),
    flash('unpl', 'unrealizedPl', 140, true, 'two'),
    flash('closedPl', 'closedPl', 130, true, 'two'),
    flash('positionProfit', 'positionProfit', 140, true, 'two'),
    flash('settleUnpl', 'settleUpl', 120, true, 'two'),
    flash('commission', 'commission', 120, true, 'two'),
    flash('usedMargin', 'usedMargin', 120, true, 'two'),
    flash('deferFee', 'deferFee', 110, true, 'two'),
    flash('buyUnplRatio', 'buyUplRatio', 130, true),
    flash('sellUnplRatio', 'sellUplRatio', 130, true),
  ]
}
