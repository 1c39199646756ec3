// The ticket's one draft and the rules on it: what it starts as, how a stored draft is read
// back, and when Buy and Sell may be pressed (and if not, why).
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
  /** The link to the broker is down: nothing can be sent. */
  linkDown: boolean
}

/** Why Buy and Sell cannot be pressed: a word under `orderEntryPanel.validation.notSendable`. */
export type SendBlock =
  | 'linkDown'
  | 'legAccounts'
  | 'account'
  | 'contract'
  | 'router'
  | 'qty'
  | 'twapUnavailable'
  | 'twapSchedule'
  | 'price'
  | 'stopPrice'

/** The instrument, account, router and quantity rules that both the send buttons and the join buttons need. */
export function readinessBlock(draft: BaseOrderDraft, facts: TicketFacts): SendBlock | null {
  if (facts.linkDown) return 'linkDown'
  if (facts.strategyLegs !== null) {
    const accounts = draft.extras.strategyTraderAccounts ?? []
    if (accounts.length !== facts.strategyLegs || accounts.some((account) => !account?.trim())) return 'legAccounts'
  } else {
    if (!draft.accountId.trim()) return 'account'
    if (!isContractKey(draft.symbol)) return 'contract'
  }
  if (facts.routerOptionCount > 1 && !draft.extras.connectionId) return 'router'
  return isValidQty(draft.qty) ? null : 'qty'
}

/** Why Buy and Sell cannot be pressed, or null when they can. */
export function sendBlock(draft: BaseOrderDraft, facts: TicketFacts): SendBlock | null {
  const block = readinessBlock(draft, facts)
  if (block) return block
  if (facts.twapChosen) {
    if (!facts.twapAvailable || !facts.modeKnown) return 'twapUnavailable'
    return checkTwapSchedule(draft.extras.twap, draft.qty) === null ? null : 'twapSchedule'
  }
  if ((draft.ordType === 'LMT' || draft.ordType === 'STP_LMT') && !hasPrice(draft.price)) return 'price'
  if (draft.ordType === 'STP_LMT' && !hasPrice(draft.stopPrice)) return 'stopPrice'
  return null
}
