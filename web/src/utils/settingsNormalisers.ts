// How the page reads settings values that come from outside (the injected settings, another
// window's broadcast, an edit): every value comes out in range, with the default otherwise.
import type { AppEnv, EnvironmentEndpoints, NetworkEndpoint, NetworkSettings } from '@/api/types'
import { DEFAULT_UI_SCALE, type UiDensity, UI_DENSITY_FACTORS } from '@/styles/uiScale'

/**
 * The demo back-end: the trading simulator that runs on this machine. The desktop program's
 * default network settings name the same host and port.
 */
export const DEMO_DEFAULT_ENDPOINT: NetworkEndpoint = { ip: 'localhost', port: 11100 }

export const DEFAULT_ORDER_ALERT_TIMEOUT_MS = 3000
export const DEFAULT_ORDER_ALERT_REPEAT_INTERVAL_MS = 60000

const clampedRound = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(value)))
const finiteOr = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback)

export function normaliseUiScale(value: unknown): number {
  return clampedRound(finiteOr(value, DEFAULT_UI_SCALE), 80, 120)
}

export function normaliseUiDensity(value: unknown): UiDensity {
  const word = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return word in UI_DENSITY_FACTORS ? (word as UiDensity) : 'comfortable'
}

/** A switch that is on unless it is the boolean false. */
export const normaliseSwitch = (value: unknown): boolean => (typeof value === 'boolean' ? value : true)

/** An order-alert time-out in milliseconds: whole, 1 to 60000. */
export const normaliseOrderAlertTimeoutMs = (value: unknown): number =>
  clampedRound(finiteOr(value, DEFAULT_ORDER_ALERT_TIMEOUT_MS), 1, 60000)

/** An order-alert time-out in seconds, to the millisecond. */
export const normaliseOrderAlertTimeoutSeconds = (value: unknown): number =>
  normaliseOrderAlertTimeoutMs(typeof value === 'number' ? value * 1000 : value) / 1000

/** A repeat interval in whole seconds, 1 to 300. */
export const normaliseRepeatIntervalSeconds = (value: unknown): number =>
  clampedRound(finiteOr(value, DEFAULT_ORDER_ALERT_REPEAT_INTERVAL_MS / 1000), 1, 300)

/** A repeat interval given in milliseconds, read as whole seconds. */
export const repeatIntervalSecondsFromMs = (value: unknown): number =>
  normaliseRepeatIntervalSeconds(clampedRound(finiteOr(value, DEFAULT_ORDER_ALERT_REPEAT_INTERVAL_MS), 1000, 300000) / 1000)

export function normalisePort(value: unknown): number {
  return clampedRound(finiteOr(value, 0), 0, 65535)
}

const fallbackList = (env: AppEnv): NetworkEndpoint[] => [env === 'demo' ? { ...DEMO_DEFAULT_ENDPOINT } : { ip: '', port: 0 }]

export function normaliseEndpointList(env: AppEnv, list: unknown): NetworkEndpoint[] {
  if (!Array.isArray(list) || list.length === 0) return fallbackList(env)
  return list.map((entry: Partial<NetworkEndpoint> | null) => ({
    ip: typeof entry?.ip === 'string' ? entry.ip : '',
    port: normalisePort(entry?.port),
  }))
}

export function normaliseNetwork(network: unknown): NetworkSettings {
  const source = (network && typeof network === 'object' ? network : {}) as Partial<Record<AppEnv, Partial<EnvironmentEndpoints>>>
  const one = (env: AppEnv): EnvironmentEndpoints => ({
    trade: normaliseEndpointList(env, source[env]?.trade),
    marketData: normaliseEndpointList(env, source[env]?.marketData),
  })
  return { production: one('production'), demo: one('demo') }
}
