// The words a trader reads for the wire values of orders and fills (side, order type, time in
// force, open/close, hedge flag), in the page's language. The blotter's grids and the order
// confirmations all take them from here; a value the catalogue has no word for shows as it came.
import type { ColDef } from 'ag-grid-community'
import { t } from '@/i18n'

const VALUE = 'orders.confirmations.values'

const CATALOGUE_KEYS = {
  side: { buy: `${VALUE}.buy`, sell: `${VALUE}.sell` },
  orderType: {
    market: `${VALUE}.market`,
    limit: `${VALUE}.limit`,
    stop: `${VALUE}.stop`,
    stop_limit: `${VALUE}.stopLimit`,
    trailing_stop: `${VALUE}.trailingStop`,
    twap: `${VALUE}.twap`,
  },
  timeInForce: { day: 'orderEntryPanel.tif.DAY', gtc: 'orderEntryPanel.tif.GTC', gtd: 'orderEntryPanel.tif.GTD' },
  openClose: {
    open: `${VALUE}.open`,
    close: `${VALUE}.close`,
    close_today: `${VALUE}.closeToday`,
    open_close: `${VALUE}.openClose`,
    close_open: `${VALUE}.closeOpen`,
    auto: `${VALUE}.auto`,
  },
  hedgeFlag: { speculate: 'spreader.form.options.speculation', hedge: 'spreader.form.options.hedge', arbitrage: 'spreader.form.options.arbitrage' },
} as const satisfies Record<string, Record<string, string>>

export type OrderValueKind = keyof typeof CATALOGUE_KEYS

/** The catalogue's word for `value`, or null when it has none. */
export function orderValueWord(kind: OrderValueKind, value: unknown): string | null {
  const key = (CATALOGUE_KEYS[kind] as Readonly<Record<string, string>>)[String(value)]
  return key ? t(key) : null
}

/** The catalogue's word for `value`, the value itself when there is none, '' for no value. */
export const orderValueLabel = (kind: OrderValueKind, value: unknown): string =>
  value === null || value === undefined ? '' : (orderValueWord(kind, value) ?? String(value))

/** A grid column that shows its wire value by its word. */
export const orderValueColumn = <Row>(kind: OrderValueKind): Pick<ColDef<Row>, 'valueFormatter'> => ({
  valueFormatter: ({ value }) => orderValueLabel(kind, value),
})
