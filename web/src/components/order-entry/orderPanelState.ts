// What the order entry panel keeps with the workspace, and how a kept state is put back.
import type { OrderDraftExtras, BaseOrderDraft } from './orderDraft'
import type { OrderTicket } from './useOrderTicket'

export interface OrderEntryPanelState {
  selectedInstrumentId: string | null
  selectedStrategyKey: string | null
  selectedAccountId: string | null
  selectedConnectionId: string | null
  draftExtras: Partial<OrderDraftExtras>
  showJoinActions: boolean
}

export function ticketState(ticket: Pick<OrderTicket, 'draft' | 'instrumentId' | 'strategySelected' | 'showJoinActions'>): OrderEntryPanelState {
  const { draft } = ticket
  return {
    selectedInstrumentId: ticket.strategySelected.value ? null : draft.symbol || null,
    selectedStrategyKey: ticket.strategySelected.value ? ticket.instrumentId.value : null,
    selectedAccountId: draft.accountId || null,
    selectedConnectionId: draft.extras.connectionId || null,
    draftExtras: structuredClone({ ...draft.extras }),
    showJoinActions: ticket.showJoinActions.value,
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)
const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() ? value : null)

/**
 * Extras merged over the draft's; the join switch; the instrument only when the draft has
 * none; the account only when the initial draft has none and it still exists; the router
 * only while it belongs to that account (the router rule re-checks it).
 */
export function restoreTicket(
  ticket: Pick<OrderTicket, 'draft' | 'instrumentId' | 'showJoinActions' | 'selectInstrument'>,
  state: Partial<OrderEntryPanelState> | null,
  initial: BaseOrderDraft,
  accounts: readonly string[],
): void {
  if (!state) return
  const { draft } = ticket
  if (isRecord(state.draftExtras)) Object.assign(draft.extras, state.draftExtras)
  if (typeof state.showJoinActions === 'boolean') ticket.showJoinActions.value = state.showJoinActions
  const instrument = text(state.selectedStrategyKey) ?? (draft.symbol ? null : text(state.selectedInstrumentId))
  if (instrument) ticket.selectInstrument(instrument)
  const account = text(state.selectedAccountId)
  if (!initial.accountId && account && accounts.includes(account)) draft.accountId = account
  const router = text(state.selectedConnectionId)
  if (router) draft.extras.connectionId = router
}
