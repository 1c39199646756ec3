// The payoff panel's saved state read back: legs that are not legs are left out, a missing
// or zero range becomes 25 %, a missing chart configuration the default one.
import { DEFAULT_CHART_CONFIG, DEFAULT_PRICE_RANGE_PERCENT, type OptionsPayoffUiState, type PayoffChartConfig, type PayoffLeg } from './types'

const isLeg = (value: unknown): value is PayoffLeg => {
  const leg = value as Partial<PayoffLeg> | null
  return (
    !!leg &&
    typeof leg.id === 'string' &&
    (leg.type === 'C' || leg.type === 'P') &&
    (leg.side === 'BUY' || leg.side === 'SELL') &&
    [leg.strike, leg.quantity, leg.premium].every((n) => typeof n === 'number' && Number.isFinite(n))
  )
}

export function readPayoffUiState(view: unknown): OptionsPayoffUiState {
  const saved = (view ?? {}) as Partial<Record<keyof OptionsPayoffUiState, unknown>>
  const range = typeof saved.priceRangePercent === 'number' && Number.isFinite(saved.priceRangePercent) && saved.priceRangePercent > 0 ? saved.priceRangePercent : DEFAULT_PRICE_RANGE_PERCENT
  const config = saved.chartConfig && typeof saved.chartConfig === 'object' ? { ...DEFAULT_CHART_CONFIG, ...(saved.chartConfig as Partial<PayoffChartConfig>) } : { ...DEFAULT_CHART_CONFIG }
  return {
    ticker: typeof saved.ticker === 'string' && saved.ticker.trim() ? saved.ticker.trim() : null,
    expiry: null,
    legs: Array.isArray(saved.legs) ? saved.legs.filter(isLeg) : [],
    priceRangePercent: range,
    chartConfig: config,
  }
}
