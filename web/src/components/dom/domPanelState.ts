// The depth panel's choices: which contract it shows, which account and router it trades
// with, and what of them it saves and takes back.
import { isContractSymbol } from '@/components/instruments/instrumentLabels'
import { resolveRouter } from '@/components/order-entry/orderRouting'

/** What the panel saves under the type "dom". */
export interface SavedDomPanelState {
  contractId: string | null
  accountId: string | null
  connectionId: string | null
}

export const DOM_PANEL_UI_TYPE = 'dom'

const trimmedText = (value: unknown): string => (typeof value === 'string' ? value.trim() : '')

/** The contract a picker value or preset names, trimmed; null when it is not a whole contract symbol. */
export function acceptedContract(value: unknown): string | null {
  const id = trimmedText(value)
  return id && isContractSymbol(id) ? id : null
}

/** The first non-empty of the panel's own contract and the docking parameters' one, trimmed. */
export function initialContract(own: unknown, dockParams: { contractId?: unknown } | null | undefined): string | null {
  return trimmedText(own) || trimmedText(dockParams?.contractId) || null
}

/** The account kept: the current one while it is listed, else the first listed, else none. */
export function resolveAccount(accounts: readonly string[], current: string | null): string | null {
  if (current && accounts.includes(current)) return current
  return accounts[0] ?? null
}

/** The router kept for an account's routers (none, the only one, or the current while still offered). */
export const resolveDomRouter = (routers: readonly string[], current: string | null): string | null => resolveRouter(routers, current ?? '') || null

/** A saved state read defensively: texts trimmed, anything else none. */
export function readSavedDomState(view: unknown): SavedDomPanelState {
  const raw = (view && typeof view === 'object' ? view : {}) as Record<string, unknown>
  const text = (key: string) => trimmedText(raw[key]) || null
  return { contractId: text('contractId'), accountId: text('accountId'), connectionId: text('connectionId') }
}

export interface RestoredDomChoices {
  contractId: string | null
  accountId: string | null
  connectionId: string | null
}

/**
 * What a saved state changes: its contract only when none is set and it is a contract symbol,
 * its account, its router only while it is one of that account's routers.
 */
export function restoreDomChoices(saved: SavedDomPanelState, current: { contractId: string | null }, routersOf: (account: string) => readonly string[]): RestoredDomChoices {
  const contractId = current.contractId ?? acceptedContract(saved.contractId)
  const accountId = saved.accountId
  const routers = accountId ? routersOf(accountId) : []
  const connectionId = saved.connectionId && routers.includes(saved.connectionId) ? saved.connectionId : null
  return { contractId, accountId, connectionId }
}

/**
 * The note under the router when orders go elsewhere: the connection they go through, said as
 * differing from the chosen router when one is chosen. Null when they go through the chosen one.
 */
export function routeNote(orderRoute: string | null, chosen: string | null): { key: 'differs' | 'orderRoute'; name: string } | null {
  if (!orderRoute || orderRoute === chosen) return null
  return { key: chosen ? 'differs' : 'orderRoute', name: orderRoute }
}
