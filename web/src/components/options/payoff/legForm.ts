// The leg builder's form: what it starts with, when it may be submitted and the leg it makes.
// Quantities above 9999, fractions of a contract and negative premiums are refused.
import { MAX_LEG_QUANTITY, newLegId, type LegSide, type LegType, type PayoffLeg } from './types'

export interface LegForm {
  type: LegType
  side: LegSide
  strike: number | null
  quantity: number | null
  premium: number | null
  /** The premium comes from the option's market price. */
  useMarket: boolean
}

const ATM_STEP = 5

/** The underlying's price rounded to the nearest 5, or null without a price. */
export const atmStrike = (price: number | null): number | null => (price === null || !Number.isFinite(price) ? null : Math.round(price / ATM_STEP) * ATM_STEP)

export const emptyLegForm = (atm: number | null): LegForm => ({ type: 'C', side: 'BUY', strike: atm, quantity: 1, premium: null, useMarket: false })

export const legFormOf = (leg: PayoffLeg): LegForm => ({ type: leg.type, side: leg.side, strike: leg.strike, quantity: leg.quantity, premium: leg.premium, useMarket: false })

const validQuantity = (q: number | null): q is number => q !== null && Number.isInteger(q) && q > 0 && q <= MAX_LEG_QUANTITY

export function canSubmitLeg(form: LegForm, marketPremium: number | null): boolean {
  const priced = form.useMarket ? marketPremium !== null : form.premium !== null && Number.isFinite(form.premium) && form.premium >= 0
  return form.strike !== null && form.strike > 0 && validQuantity(form.quantity) && priced
}

/** The leg the form describes (a new id unless it edits one); null when it cannot be submitted. */
export function legFromForm(form: LegForm, market: { premium: number; contractId: string } | null, id: string = newLegId()): PayoffLeg | null {
  if (!canSubmitLeg(form, market?.premium ?? null)) return null
  const fromMarket = form.useMarket && market
  return {
    id,
    type: form.type,
    side: form.side,
    strike: form.strike!,
    quantity: form.quantity!,
    premium: fromMarket ? market.premium : form.premium!,
    ...(fromMarket ? { contractId: market.contractId } : {}),
  }
}
