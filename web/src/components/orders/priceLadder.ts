// The steps of the orders screen's value ladders: how far one level is from the next, how
// many decimals a price shows, and the 21 levels around a value.
import { tickDecimals } from '@/stores/productCatalogue'

export const LADDER_LEVELS_EACH_SIDE = 10

export interface LadderStep {
  step: number
  decimals: number
  /** No tick size is known: prices are used as received. */
  missingTick: boolean
}

/** From the tick size when known, else from the market's price decimals, else whole steps. */
export function ladderStep(tickSize: number | null | undefined, marketDecimals: number | null | undefined): LadderStep {
  if (typeof tickSize === 'number' && tickSize > 0) return { step: tickSize, decimals: tickDecimals(tickSize), missingTick: false }
  if (typeof marketDecimals === 'number' && marketDecimals >= 0) {
    return { step: 10 ** -marketDecimals, decimals: marketDecimals, missingTick: true }
  }
  return { step: 1, decimals: 0, missingTick: true }
}

/** The value rounded to `decimals`, so that steps of 0.1 do not drift. */
const rounded = (value: number, decimals: number) => Number(value.toFixed(decimals))

/** Centre + 10 steps down to centre − 10 steps, leaving out negative values. */
export function ladderLevels(centre: number, { step, decimals }: LadderStep): number[] {
  const levels: number[] = []
  for (let i = LADDER_LEVELS_EACH_SIDE; i >= -LADDER_LEVELS_EACH_SIDE; i--) {
    const level = rounded(centre + i * step, decimals)
    if (level >= 0) levels.push(level)
  }
  return levels
}

/** The centre one wheel notch moves to, never below 0. */
export const movedCentre = (centre: number, notches: number, { step, decimals }: LadderStep): number =>
  Math.max(0, rounded(centre + notches * step, decimals))
