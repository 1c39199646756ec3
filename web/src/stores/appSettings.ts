// The page's settings store, as far as the window shell needs it: scale and density on the
// page root, the active environment with its endpoint lists, and the confirmation switches.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { updateAppSettings } from '@/api/general'
import type { AppEnv, AppSettingsRecord, EnvironmentEndpoints, NetworkEndpoint, NetworkSettings } from '@/api/types'
import { applyUiDensity, applyUiScale, DEFAULT_UI_SCALE, type UiDensity, UI_DENSITY_FACTORS } from '@/styles/uiScale'
import { openChannel } from './channels'

declare global {
  interface Window {
    __APP_SETTINGS__?: AppSettingsRecord
  }
}

export const APP_ENVS: readonly AppEnv[] = ['production', 'demo']
/** The wire model's default endpoint, which the desktop program's settings defaults use too. */
export const DEMO_DEFAULT_ENDPOINT: NetworkEndpoint = { ip: '127.0.0.1', port: 8080 }

export const injectedSettings = (): AppSettingsRecord =>
  typeof window !== 'undefined' && window.__APP_SETTINGS__ && typeof window.__APP_SETTINGS__ === 'object'
    ? window.__APP_SETTINGS__
    : {}

export function normaliseUiScale(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_UI_SCALE
  return Math.min(120, Math.max(80, Math.round(value)))
}

export function normaliseUiDensity(value: unknown): UiDensity {
  const word = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return word in UI_DENSITY_FACTORS ? (word as UiDensity) : 'comfortable'
}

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

const bool = (value: unknown) => (typeof value === 'boolean' ? value : true)

function rewriteGlobal(patch: Partial<AppSettingsRecord>): void {
  if (typeof window !== 'undefined') window.__APP_SETTINGS__ = { ...injectedSettings(), ...patch }
}

export const useAppSettingsStore = defineStore('appSettings', () => {
  const initial = injectedSettings()
  const uiScale = ref(normaliseUiScale(initial.uiScale))
  const uiDensity = ref<UiDensity>(normaliseUiDensity(initial.uiDensity))
  const activeEnv = ref<AppEnv>(initial.appEnv === 'demo' ? 'demo' : 'production')
  const network = ref<NetworkSettings>(normaliseNetwork(initial.network))
  const confirmCloseActions = ref(bool(initial.confirmCloseActions))
  const confirmOrderAddActions = ref(bool(initial.confirmOrderAddActions))
  const confirmOrderAmendActions = ref(bool(initial.confirmOrderAmendActions))
  const confirmOrderCancelActions = ref(bool(initial.confirmOrderCancelActions))

  const envChoices = computed(() => APP_ENVS.filter((env) => env in network.value))

  const applyRoot = () => {
    applyUiScale(uiScale.value)
    applyUiDensity(uiDensity.value)
  }
  applyRoot()

  openChannel<{ uiScale?: unknown; uiDensity?: unknown }>('ui-preferences', (message) => {
    if ('uiScale' in message) uiScale.value = normaliseUiScale(message.uiScale)
    if ('uiDensity' in message) uiDensity.value = normaliseUiDensity(message.uiDensity)
    applyRoot()
    rewriteGlobal({ uiScale: uiScale.value, uiDensity: uiDensity.value })
  })
  openChannel<unknown>('close-confirm-settings', (message) => {
    confirmCloseActions.value = bool(message)
    rewriteGlobal({ confirmCloseActions: confirmCloseActions.value })
  })
  openChannel<Record<string, unknown>>('order-confirm-settings', (message) => {
    if ('confirmOrderAddActions' in message) confirmOrderAddActions.value = bool(message.confirmOrderAddActions)
    if ('confirmOrderAmendActions' in message) confirmOrderAmendActions.value = bool(message.confirmOrderAmendActions)
    if ('confirmOrderCancelActions' in message) confirmOrderCancelActions.value = bool(message.confirmOrderCancelActions)
    rewriteGlobal({
      confirmOrderAddActions: confirmOrderAddActions.value,
      confirmOrderAmendActions: confirmOrderAmendActions.value,
      confirmOrderCancelActions: confirmOrderCancelActions.value,
    })
  })

  async function setActiveEnv(env: AppEnv): Promise<void> {
    activeEnv.value = env
    try {
      await updateAppSettings({ app_env: env })
    } catch (error) {
      console.error('[AppSettingsStore] Failed to update app environment', error)
    }
  }

  /** Replaces one environment's lists, normalised, and persists the whole network. */
  async function setEnvironmentEndpoints(env: AppEnv, lists: EnvironmentEndpoints): Promise<void> {
    network.value = {
      ...network.value,
      [env]: { trade: normaliseEndpointList(env, lists.trade), marketData: normaliseEndpointList(env, lists.marketData) },
    }
    try {
      await updateAppSettings({ network: network.value })
    } catch (error) {
      console.error('[AppSettingsStore] Failed to update network settings', error)
    }
  }

  return {
    uiScale,
    uiDensity,
    activeEnv,
    network,
    envChoices,
    confirmCloseActions,
    confirmOrderAddActions,
    confirmOrderAmendActions,
    confirmOrderCancelActions,
    setActiveEnv,
    setEnvironmentEndpoints,
  }
})
