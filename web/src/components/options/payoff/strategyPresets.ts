// The "Strategy" menu's ready-made strategies around the underlying's price (ATM): premium
// P = 5 and strike step s = 5 % of ATM; each preset replaces every leg.
import { newLegId, type LegSide, type LegType, type PayoffLeg } from './types'

export const PRESET_PREMIUM = 5
export const PRESET_STEP_FRACTION = 0.05

type LegSpec = [side: LegSide, type: LegType, steps: number, premiumFactor: number, quantity?: number]

/** Menu groups, separated by dividers; each preset by its catalogue key. */
export const PRESET_GROUPS: readonly (readonly string[])[] = [
  ['longCall', 'longPut', 'shortCall', 'shortPut'],
  ['bullCallSpread', 'bearPutSpread'],
  ['straddle', 'strangle'],
  ['ironCondor', 'butterfly'],
]

const PRESETS: Readonly<Record<string, readonly LegSpec[]>> = {
  longCall: [['BUY', 'C', 0, 1]],
  longPut: [['BUY', 'P', 0, 1]],
  shortCall: [['SELL', 'C', 0, 1]],
  shortPut: [['SELL', 'P', 0, 1]],
  bullCallSpread: [['BUY', 'C', 0, 1], ['SELL', 'C', 1, 0.5]],
  bearPutSpread: [['BUY', 'P', 0, 1], ['SELL', 'P', -1, 0.5]],
  straddle: [['BUY', 'C', 0, 1], ['BUY', 'P', 0, 1]],
  strangle: [['BUY', 'C', 1, 0.7], ['BUY', 'P', -1, 0.7]],
  ironCondor: [['BUY', 'P', -2, 0.3], ['SELL', 'P', -1, 0.6], ['SELL', 'C', 1, 0.6], ['BUY', 'C', 2, 0.3]],
  butterfly: [['BUY', 'C', -1, 1.2], ['SELL', 'C', 0, 1, 2], ['BUY', 'C', 1, 0.8]],
}

/** The preset's legs at the underlying's price (not rounded); none for an unknown name. */
export function presetLegs(name: string, atm: number): PayoffLeg[] {
  const step = atm * PRESET_STEP_FRACTION
  return (PRESETS[name] ?? []).map(([side, type, steps, factor, quantity = 1]) => ({
    id: newLegId(),
    type,
    side,
    strike: atm + steps * step,
    quantity,
    premium: PRESET_PREMIUM * factor,
  }))
}
