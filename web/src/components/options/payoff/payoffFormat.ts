// How the payoff screen writes money: "$" and two decimals, "+" before amounts of at least 0,
// "∞" for an unlimited extreme, whole dollars on the chart's marks.
import type { Extreme, LegSide } from './types'

export const formatUsd = (value: number, decimals = 2): string => `${value < 0 ? '-' : ''}$${Math.abs(value).toFixed(decimals)}`
export const formatSignedUsd = (value: number): string => (value >= 0 ? `+${formatUsd(value)}` : formatUsd(value))
export const formatExtreme = (value: Extreme): string => (value === 'unlimited' ? '∞' : formatSignedUsd(value))
export const formatWholeUsd = (value: number): string => formatUsd(Math.round(value), 0)
/** What a leg costs (negative, bought) or brings in (sold). */
export const legCashFlow = (leg: { side: LegSide; premium: number; quantity: number }): number =>
  (leg.side === 'BUY' ? -1 : 1) * leg.premium * leg.quantity
