// Account and router on the ticket: which connections carry an account, which one is chosen,
// the round-trip time shown beside it, and the connection orders actually go through.
import type { BrokerConnectionRecord } from '@/shared/events.generated'

/** What the ticket reads of a broker connection record. */
export type ConnectionFacts = Pick<BrokerConnectionRecord, 'connection_id' | 'status' | 'rtt_ms' | 'adapter_kind'>

/** Connection id → broker user name → the accounts that connection reported. */
export type AccountsByConnection = Readonly<Record<string, Readonly<Record<string, readonly string[]>>>>

/** The connection ids, sorted, whose accounts include `account`. */
export function routerOptions(accountsByConnection: AccountsByConnection | null | undefined, account: string): string[] {
  if (!account) return []
  return Object.entries(accountsByConnection ?? {})
    .filter(([, byUser]) => Object.values(byUser ?? {}).some((accounts) => accounts?.includes(account)))
    .map(([id]) => id)
    .sort()
}

/** The router kept or set: the only option, else the current choice while it stays an option, else none. */
export function resolveRouter(options: readonly string[], current: string): string {
  if (options.length === 1) return options[0]
  return options.includes(current) ? current : ''
}

/** The only account when there is exactly one and none is chosen. */
export const autoAccount = (accounts: readonly string[], current: string): string =>
  !current && accounts.length === 1 ? accounts[0] : current

const hasRtt = (c: ConnectionFacts) => typeof c.rtt_ms === 'number' && Number.isFinite(c.rtt_ms)

/** The round-trip time to show: the chosen connection's, else the first connected one that has one, else the only connected one's. */
export function routerRttMs(connections: readonly ConnectionFacts[], chosen: string): number | null {
  const own = connections.find((c) => c.connection_id === chosen)
  if (own && hasRtt(own)) return own.rtt_ms
  const connected = connections.filter((c) => c.status === 'connected')
  const first = connected.find(hasRtt)
  if (first) return first.rtt_ms
  return connected.length === 1 && hasRtt(connected[0]) ? connected[0].rtt_ms : null
}

export type RttTone = 'success' | 'warning' | 'error'

/** The RTT tag's figure ("--" when unknown) and colour: below 20 ms good, below 50 ms fair, else poor. */
export function rttTag(rttMs: number | null): { value: string; tone: RttTone } {
  if (rttMs === null) return { value: '--', tone: 'warning' }
  return { value: String(Math.round(rttMs)), tone: rttMs < 20 ? 'success' : rttMs < 50 ? 'warning' : 'error' }
}

/**
 * The connection orders of mode `vj` go through whatever the ticket shows: the first
 * connected CQG connection in list order (the list is kept in that order).
 */
export function orderRouteConnection(connections: readonly ConnectionFacts[]): string | null {
  return connections.find((c) => c.adapter_kind === 'cqg' && c.status === 'connected')?.connection_id ?? null
}

/** The audit context's router: the chosen connection, else the only option when there is exactly one. */
export const auditRouter = (chosen: string, options: readonly string[]): string | null =>
  chosen || (options.length === 1 ? options[0] : null)
