// A position as the positions grid shows it, and how its prices and amounts are written.
import type { TraderAccountPosition } from '@/shared/events.generated'

export interface PositionRow {
  id: string
  traderAccount: string
  exchange: string
  product: string
  contractDate: string
  buys: number
  sells: number
  net: number
  buyAvg: number
  sellAvg: number
  lastPrice: number | null
  unpl: number
  closedPl: number
  commission: number
  usedMargin: number
  positionProfit: number
  settleUnpl: number
  deferFee: number
  buyUnplRatio: number
  sellUnplRatio: number
  tickDecimals?: number
}

const amount = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

function lastPriceOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null
  const parsed = Number(value)
  return Number.isFinite(parsed) ? parsed : null
}

export const positionRowId = (p: TraderAccountPosition): string =>
  [p.trader_account, p.exchange_name, p.contract_name, p.contract_date].join('-')

/** `decimalsOf` gives the product store's tick decimals of a contract key, if known. */
export function toPositionRow(p: TraderAccountPosition, decimalsOf: (contractKey: string) => number | null | undefined): PositionRow {
  const decimals = decimalsOf([p.exchange_name, p.contract_name, p.contract_date].join('\\'))
  return {
    id: positionRowId(p),
    traderAccount: p.trader_account,
    exchange: p.exchange_name,
    product: p.contract_name,
    contractDate: p.contract_date,
    buys: p.buys,
    sells: p.sells,
    net: amount(p.buys) - amount(p.sells),
    buyAvg: p.buy_avg_price,
    sellAvg: p.sell_avg_price,
    lastPrice: lastPriceOf(p.last_price),
    unpl: p.un_pl,
    closedPl: p.closed_pl,
    commission: p.commission,
    usedMargin: p.used_margin,
    positionProfit: p.position_profit,
    settleUnpl: p.settle_unpl,
    deferFee: p.defer_fee,
    buyUnplRatio: p.buy_unpl_ratio,
    sellUnplRatio: p.sell_unpl_ratio,
    ...(typeof decimals === 'number' ? { tickDecimals: decimals } : {}),
  }
}

/** With known, non-negative decimals and a finite value, that many decimals; else the value as text. */
export function withTickDecimals(value: unknown, decimals: number | undefined): string {
  if (value === null || value === undefined) return ''
  if (typeof decimals === 'number' && decimals >= 0 && typeof value === 'number' && Number.isFinite(value)) return value.toFixed(decimals)
  return String(value)
}

export const withTwoDecimals = (value: unknown): string =>
  typeof value === 'number' && Number.isFinite(value) ? value.toFixed(2) : ''
