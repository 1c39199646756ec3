// The ticket's one draft and the rules on it: what it starts as, how a stored draft is read
// back, and when Buy and Sell may be pressed.
import type { UiOrderSide, UiOrderType, UiTimeInForce } from '@/utils/orderConstants'
import { checkTwapSchedule, type TwapDraft } from './twapOrder'

export type TicketOrderType = Exclude<UiOrderType, 'TWAP'>

export interface OrderDraftExtras {
  hedgeFlag: string
  openCloseFlag: string
  connectionId: string
  orderAlgo?: 'TWAP'
  twap?: TwapDraft
  strategyTraderAccounts?: string[]
  strategyOpenCloseFlags?: string[]
  strategyHedgeFlags?: string[]
}

export interface BaseOrderDraft {
  asset: 'FUT'
  symbol: string
  accountId: string
  side: UiOrderSide
  ordType: TicketOrderType
  qty: number | null
  tif: UiTimeInForce
  /** YYYY-MM-DD; stays in the panel, never sent. */
  gtd?: string | null
  price?: number | null
  stopPrice?: number | null
  extras: OrderDraftExtras
}

export const QTY_PRESETS = [1, 5, 10, 25, 100] as const

export function initialOrderDraft(): BaseOrderDraft {
  return {
    asset: 'FUT',
    symbol: '',
    accountId: '',
    side: 'BUY',
    ordType: 'LMT',
    qty: 1,
    tif: 'DAY',
    extras: { hedgeFlag: 'speculate', openCloseFlag: 'auto', connectionId: '' },
  }
}

/** Stored extras over the defaults; an older draft's order type "TWAP" becomes Limit with the TWAP algorithm. */
export function normaliseDraft(draft: BaseOrderDraft | (Omit<BaseOrderDraft, 'ordType'> & { ordType: UiOrderType })): BaseOrderDraft {
  if (draft.ordType !== 'TWAP') return draft as BaseOrderDraft
  return { ...draft, ordType: 'LMT', extras: { ...draft.extras, orderAlgo: 'TWAP' } }
}

/** Lots: a whole number above 0 (0, negative, fractional or pasted text do not count). */
export const isValidQty = (qty: unknown): qty is number => typeof qty === 'number' && Number.isInteger(qty) && qty > 0

const hasPrice = (value: unknown) => typeof value === 'number' && Number.isFinite(value)

/** A contract key of three non-empty parts. */
export const isContractKey = (symbol: string) => {
  const parts = symbol.split('\\')
  return parts.length === 3 && parts.every((part) => part.trim() !== '')
}

export interface TicketFacts {
  /** The selected strategy's leg count, or null for a contract ticket. */
  strategyLegs: number | null
  routerOptionCount: number
  twapChosen: boolean
  twapAvailable: boolean
  modeKnown: boolean
}

/** The instrument, account and router rules that both the send buttons and the join buttons need. */
export function ticketReady(draft: BaseOrderDraft, facts: TicketFacts): boolean {
  if (facts.strategyLegs !== null) {
    const accounts = draft.extras.strategyTraderAccounts ?? []
    if (accounts.length !== facts.strategyLegs || accounts.some((account) => !account?.trim())) return false
  } else if (!draft.accountId.trim() || !isContractKey(draft.symbol)) return false
  if (facts.routerOptionCount > 1 && !draft.extras.connectionId) return false
  return isValidQty(draft.qty)
}

/** Whether Buy and Sell may be pressed. */
export function isDraftSendable(draft: BaseOrderDraft, facts: TicketFacts): boolean {
  if (!ticketReady(draft, facts)) return false
  if (facts.twapChosen) return facts.twapAvailable && facts.modeKnown && checkTwapSchedule(draft.extras.twap, draft.qty) === null
  if (draft.ordType === 'LMT') return hasPrice(draft.price)
  if (draft.ordType === 'STP_LMT') return hasPrice(draft.price) && hasPrice(draft.stopPrice)
  return true
}
