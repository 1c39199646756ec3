// How the page reads settings values that come from outside (the injected settings, another
// window's broadcast, an edit): every value comes out in range, with the default otherwise.
import type { AppEnv, EnvironmentEndpoints, NetworkEndpoint, NetworkSettings } from '@/api/types'
import { DEFAULT_UI_SCALE, type UiDensity, UI_DENSITY_FACTORS } from '@/styles/uiScale'

/** The wire model's default endpoint, which the desktop program's settings defaults use too. */
export const DEMO_DEFAULT_ENDPOINT: NetworkEndpoint = { ip: '127.0.0.1', port: 8080 }

export function normaliseUiScale(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_UI_SCALE
  return Math.min(120, Math.max(80, Math.round(value)))
}

export function normaliseUiDensity(value: unknown): UiDensity {
  const word = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return word in UI_DENSITY_FACTORS ? (word as UiDensity) : 'comfortable'
}

/** A switch that is on unless it is the boolean false. */
export const normaliseSwitch = (value: unknown): boolean => (typeof value === 'boolean' ? value : true)

export function normalisePort(value: unknown): number {
  const port = typeof value === 'number' ? value : Number.NaN
  if (!Number.isFinite(port)) return 0
  return Math.min(65535, Math.max(0, Math.round(port)))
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
