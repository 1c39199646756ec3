// The payoff calculator's records: legs, curve points, the strategy's summary, the chart's
// switches, the panel's saved state and the order a strategy would become.

export type LegType = 'C' | 'P'
export type LegSide = 'BUY' | 'SELL'

export interface PayoffLeg {
  id: string
  type: LegType
  side: LegSide
  strike: number
  quantity: number
  /** Per unit. */
  premium: number
  expiry?: string
  contractId?: string
  /** 1 when absent. */
  multiplier?: number
}

export interface PayoffPoint {
  price: number
  pnl: number
}

export type Extreme = number | 'unlimited'

export interface PayoffSummary {
  netPremium: number
  maxProfit: Extreme
  maxLoss: Extreme
  breakEvenPoints: number[]
  totalQuantity: number
}

export interface PayoffChartConfig {
  showBreakEvenLines: boolean
  showCurrentPriceLine: boolean
  showProfitZones: boolean
  showGridLines: boolean
  animateUpdates: boolean
}

export const DEFAULT_CHART_CONFIG: Readonly<PayoffChartConfig> = {
  showBreakEvenLines: true,
  showCurrentPriceLine: true,
  showProfitZones: true,
  showGridLines: true,
  animateUpdates: true,
}

export const DEFAULT_PRICE_RANGE_PERCENT = 25
export const OPTIONS_PAYOFF_UI_TYPE = 'optionspayoff'

export interface OptionsPayoffUiState {
  ticker: string | null
  expiry: null
  legs: PayoffLeg[]
  priceRangePercent: number
  chartConfig: PayoffChartConfig
}

export interface PayoffOrderPayload {
  accountId: string
  symbol: string
  orderType: 'MARKET' | 'LIMIT'
  netPrice?: number
  legs: { contractId: string; side: LegSide; quantity: number; price: number }[]
}

export const MAX_LEG_QUANTITY = 9999

/** "leg_", the time, "_" and seven random base-36 characters. */
export const newLegId = (now = Date.now()): string => `leg_${now}_${Math.random().toString(36).slice(2, 9).padEnd(7, '0')}`
