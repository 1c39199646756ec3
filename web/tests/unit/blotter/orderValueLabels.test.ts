// The blotter's grids show the wire values of side, type, time in force, open/close and hedge
// by the catalogue's words, in the page's language.
import { afterEach, describe, expect, it } from 'vitest'
import type { ColDef, ValueFormatterParams } from 'ag-grid-community'
import { setCatalogueLanguage, t, type Language } from '@/i18n'
import { buildOrderColumns } from '@/components/orders/orderColumns'
import { buildTradeFillColumns } from '@/components/trades/tradeFillColumns'
import { existingOrderConfirmationDetails } from '@/components/orders/orderConfirmationDetails'

const noCells = { actions: {} as never, ladders: { qty: () => ({}) as never, price: () => ({}) as never } }
const shown = (columns: ColDef<any>[], field: string, value: unknown): string => {
  const column = columns.find((c) => c.field === field)!
  const format = column.valueFormatter as ((p: ValueFormatterParams) => string) | undefined
  return format ? format({ value } as ValueFormatterParams) : String(value)
}

afterEach(() => setCatalogueLanguage('en'))

describe('wire values by their words', () => {
  const cases: [Language, string, unknown, string][] = [
    ['en', 'side', 'buy', 'Buy'],
    ['zh', 'side', 'sell', '卖出'],
    ['zh', 'order_type', 'limit', '限价'],
    ['zh', 'order_type', 'stop_limit', '止损限价'],
    ['en', 'time_in_force', 'gtc', 'GTC'],
    ['zh', 'time_in_force', 'day', '当日有效'],
    ['zh', 'canonical_open_close', 'close_today', '平今'],
    ['zh', 'canonical_hedge_flag', 'speculate', '投机'],
    ['en', 'canonical_hedge_flag', 'arbitrage', 'Arbitrage'],
    // A value the catalogue has no word for shows as it came; no value shows nothing.
    ['zh', 'order_type', 'iceberg', 'iceberg'],
    ['zh', 'side', null, ''],
  ]
  it.each(cases)('orders grid, %s: %s %s shows "%s"', (language, field, value, text) => {
    setCatalogueLanguage(language)
    for (const section of ['live', 'completed'] as const) expect(shown(buildOrderColumns(section, t, noCells), field, value)).toBe(text)
  })

  it.each([
    ['en', 'side', 'sell', 'Sell'],
    ['zh', 'side', 'buy', '买入'],
    ['zh', 'open_close', 'open', '开仓'],
    ['zh', 'hedge_flag', 'hedge', '套保'],
  ] as [Language, string, unknown, string][])('trades grid, %s: %s %s shows "%s"', (language, field, value, text) => {
    setCatalogueLanguage(language)
    expect(shown(buildTradeFillColumns(t), field, value)).toBe(text)
  })

  it('the order confirmation uses the same words', () => {
    setCatalogueLanguage('zh')
    const details = existingOrderConfirmationDetails({ side: 'buy', order_type: 'market', canonical_open_close: 'close' } as never)
    const values = Object.fromEntries(details.map((d) => [d.label, d.value]))
    expect(values[t('orders.confirmations.details.side')]).toBe('买入')
    expect(values[t('orders.confirmations.details.type')]).toBe('市价')
    expect(values[t('orders.confirmations.details.openClose')]).toBe('平仓')
  })
})
