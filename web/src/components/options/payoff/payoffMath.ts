// The payoff of an option strategy at expiry: the price range around the legs and the live
// price, the P&L curve, the net premium, the extremes (or "unlimited") and the break-evens.
import type { Extreme, PayoffLeg, PayoffPoint, PayoffSummary } from './types'

export const CHART_STEPS = 200
const BREAK_EVEN_WIDTH = 0.01
const UNLIMITED_FACTOR = 1.5
const FAR_FACTOR = 10

const round2 = (value: number) => Math.round(value * 100) / 100
const direction = (leg: PayoffLeg) => (leg.side === 'BUY' ? 1 : -1)
const units = (leg: PayoffLeg) => leg.quantity * (leg.multiplier ?? 1)

export const isValidStrategy = (legs: readonly PayoffLeg[]) => legs.length > 0 && legs.every((leg) => leg.strike > 0 && leg.quantity > 0)

export const ZERO_SUMMARY: Readonly<PayoffSummary> = { netPremium: 0, maxProfit: 0, maxLoss: 0, breakEvenPoints: [], totalQuantity: 0 }

export function priceRange(legs: readonly PayoffLeg[], underlying: number | null, rangePercent: number): [number, number] {
  const strikes = legs.map((leg) => leg.strike)
  const [kMin, kMax] = [Math.min(...strikes), Math.max(...strikes)]
  const centre = underlying ?? (kMin + kMax) / 2
  const buffer = Math.max((centre * rangePercent) / 100, (kMax - kMin) * 0.5)
  return [Math.max(0, Math.min(kMin, centre) - buffer), Math.max(kMax, centre) + buffer]
}

export function strategyPnl(legs: readonly PayoffLeg[], price: number): number {
  let total = 0
  for (const leg of legs) {
    const intrinsic = leg.type === 'C' ? Math.max(0, price - leg.strike) : Math.max(0, leg.strike - price)
    total += (intrinsic - leg.premium) * units(leg) * direction(leg)
  }
  return total
}

export const netPremium = (legs: readonly PayoffLeg[]) => round2(legs.reduce((sum, leg) => sum - leg.premium * units(leg) * direction(leg), 0))

/** The price where the P&L crosses 0 between two grid prices, halving towards it. */
function breakEvenBetween(legs: readonly PayoffLeg[], from: number, to: number, fromPnl: number): number {
  let [lo, hi] = [from, to]
  while (hi - lo > BREAK_EVEN_WIDTH) {
    const mid = (lo + hi) / 2
    const pnl = strategyPnl(legs, mid)
    if (Math.abs(pnl) < BREAK_EVEN_WIDTH) return mid
    if (Math.sign(pnl) === Math.sign(fromPnl)) lo = mid
    else hi = mid
  }
  return (lo + hi) / 2
}

const crosses = (before: number, after: number) => (before < 0 && after >= 0) || (before > 0 && after <= 0)

export interface PayoffResult {
  points: PayoffPoint[]
  summary: PayoffSummary
}

export function computePayoff(legs: readonly PayoffLeg[], underlying: number | null, rangePercent: number): PayoffResult {
  if (!isValidStrategy(legs)) return { points: [], summary: { ...ZERO_SUMMARY } }
  const [min, max] = priceRange(legs, underlying, rangePercent)
  const step = (max - min) / CHART_STEPS
  const prices = Array.from({ length: CHART_STEPS + 1 }, (_, i) => (i === CHART_STEPS ? max : min + i * step))
  const pnls = prices.map((price) => strategyPnl(legs, price))
  // A price cannot fall below 0, so the downside is bounded there: its P&L counts as an
  // extreme, and only the upside can make a profit or a loss unlimited. (Probing below the
  // range would call a long put's profit, bounded by its strike, unlimited.)
  const atZero = strategyPnl(legs, 0)
  const highest = Math.max(atZero, ...pnls)
  const lowest = Math.min(atZero, ...pnls)
  const far = strategyPnl(legs, max * FAR_FACTOR)
  const maxProfit: Extreme = far > highest && far > UNLIMITED_FACTOR * highest ? 'unlimited' : round2(highest)
  const maxLoss: Extreme = far < lowest && far < UNLIMITED_FACTOR * lowest ? 'unlimited' : round2(lowest)
  const breakEvens = new Set<number>()
  for (let i = 1; i < prices.length; i++)
    if (crosses(pnls[i - 1], pnls[i])) breakEvens.add(round2(breakEvenBetween(legs, prices[i - 1], prices[i], pnls[i - 1])))
  return {
    points: prices.map((price, i) => ({ price: round2(price), pnl: round2(pnls[i]) })),
    summary: {
      netPremium: netPremium(legs),
      maxProfit,
      maxLoss,
      breakEvenPoints: [...breakEvens],
      totalQuantity: legs.reduce((sum, leg) => sum + leg.quantity, 0),
    },
  }
}
