// The premium "Use market price" fills in: the usable price of the option the leg stands for
// (the selected product and term, the leg's strike and kind) as the price stream last gave it.
import type { Contract, MarketDataPrice } from '@/shared/events.generated'
import { chooseTerm, contractIdOf, productKeyOf } from '../optionChainState'
import type { LegType } from './types'

/** The mean of a live bid and offer, else the last price, else the bid, else the offer. */
export function usablePrice(tick: Pick<MarketDataPrice, 'bid_price' | 'offer_price' | 'last_price'> | undefined): number | null {
  if (!tick) return null
  const positive = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0
  if (positive(tick.bid_price) && positive(tick.offer_price)) return (tick.bid_price + tick.offer_price) * 0.5
  if (positive(tick.last_price)) return tick.last_price
  if (positive(tick.bid_price)) return tick.bid_price
  if (positive(tick.offer_price)) return tick.offer_price
  return null
}

/** The option contract of the selection's term with this strike and kind, or null. */
export function matchingOption(selection: string | null, contracts: readonly Contract[], strike: number, type: LegType): string | null {
  const productKey = productKeyOf(selection)
  if (!selection || !productKey) return null
  const { term } = chooseTerm(selection, contracts, null)
  const kind = type === 'C' ? 'call' : 'put'
  const found = contracts.find((c) => (c.contract_term ?? '').trim() === term && c.strike_price === strike && c.c_p === kind)
  return found ? contractIdOf(productKey, found) : null
}
