// The network settings screen's rows: built from the stored endpoint lists, edited in place
// and turned back into endpoints for saving.
import type { DeepReadonly } from 'vue'
import type { AppEnv, EnvironmentEndpoints, NetworkEndpoint, NetworkSettings } from '@/api/types'

export type EndpointTab = 'trade' | 'marketData'

export interface EndpointRow {
  id: string
  environment: AppEnv
  ip: string
  port: number | null
}

const freshId = () =>
  typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `row-${Math.random().toString(36).slice(2)}`

export const blankRow = (environment: AppEnv): EndpointRow => ({ id: freshId(), environment, ip: '', port: null })

/** A stored port shows only when it is a number above 0. */
const shownPort = (port: unknown): number | null => (typeof port === 'number' && port > 0 ? port : null)

export function buildRows(environment: AppEnv, list: readonly NetworkEndpoint[] | undefined): EndpointRow[] {
  if (!list || list.length === 0) return [blankRow(environment)]
  return list.map((endpoint) => ({ id: freshId(), environment, ip: endpoint.ip ?? '', port: shownPort(endpoint.port) }))
}

export type AllRows = Record<AppEnv, Record<EndpointTab, EndpointRow[]>>

/**
 * Rows for every environment and tab. Rebuilt after a save, a row keeps the id of the row
 * shown at its place, so the grid updates it in place: the edited cell keeps the keyboard
 * and no row is drawn anew.
 */
export function buildAllRows(network: DeepReadonly<NetworkSettings>, shown?: AllRows): AllRows {
  const list = (env: AppEnv, tab: EndpointTab) =>
    buildRows(env, network[env]?.[tab]).map((row, index) => {
      const before = shown?.[env][tab][index]
      return before ? { ...row, id: before.id } : row
    })
  const one = (env: AppEnv) => ({ trade: list(env, 'trade'), marketData: list(env, 'marketData') })
  return { production: one('production'), demo: one('demo') }
}

/** A typed port: a finite number above 0 is kept, anything else is empty. */
export function parsePortInput(input: unknown): number | null {
  if (input === undefined || input === null || input === '') return null
  const value = typeof input === 'number' ? input : Number(String(input).trim())
  return Number.isFinite(value) && value > 0 ? value : null
}

/** The port as saved: empty or not a number is 0; otherwise rounded into 0..65535. */
export function savedPort(port: unknown): number {
  const value = typeof port === 'number' ? port : typeof port === 'string' && port.trim() !== '' ? Number(port) : Number.NaN
  if (!Number.isFinite(value)) return 0
  return Math.min(65535, Math.max(0, Math.round(value)))
}

export const rowsToEndpoints = (rows: EndpointRow[]): NetworkEndpoint[] =>
  rows.map((row) => ({ ip: row.ip ?? '', port: savedPort(row.port) }))

export function toEnvironmentEndpoints(lists: Record<EndpointTab, EndpointRow[]>): EnvironmentEndpoints {
  return { trade: rowsToEndpoints(lists.trade), marketData: rowsToEndpoints(lists.marketData) }
}

/** Removes rows; a list never shows fewer than one row. */
export function withoutRows(rows: EndpointRow[], ids: string[], environment: AppEnv): EndpointRow[] {
  const left = rows.filter((row) => !ids.includes(row.id))
  return left.length ? left : [blankRow(environment)]
}

/** The row the Delete button removes: the selected one, else the last. */
export const rowToDelete = (rows: EndpointRow[], selectedId: string | null) =>
  rows.find((row) => row.id === selectedId) ?? rows[rows.length - 1]
