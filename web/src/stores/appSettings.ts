// The page's settings store, as far as the window shell needs it: scale and density on the
// page root, the active environment with its endpoint lists, and the confirmation switches.
import { defineStore } from 'pinia'
import { computed, readonly, ref } from 'vue'
import { updateAppSettings } from '@/api/general'
import type { AppEnv, AppSettingsRecord, EnvironmentEndpoints, NetworkSettings } from '@/api/types'
import { applyUiDensity, applyUiScale, type UiDensity } from '@/styles/uiScale'
import {
  normaliseEndpointList,
  normaliseNetwork,
  normaliseSwitch,
  normaliseUiDensity,
  normaliseUiScale,
} from '@/utils/settingsNormalisers'
import { openChannel } from './channels'
import { applyOptimistically, refValue } from './optimistic'

declare global {
  interface Window {
    __APP_SETTINGS__?: AppSettingsRecord
  }
}

export const APP_ENVS: readonly AppEnv[] = ['production', 'demo']

export const injectedSettings = (): AppSettingsRecord =>
  typeof window !== 'undefined' && window.__APP_SETTINGS__ && typeof window.__APP_SETTINGS__ === 'object'
    ? window.__APP_SETTINGS__
    : {}

function rewriteGlobal(patch: Partial<AppSettingsRecord>): void {
  if (typeof window !== 'undefined') window.__APP_SETTINGS__ = { ...injectedSettings(), ...patch }
}

export const useAppSettingsStore = defineStore('appSettings', () => {
  const initial = injectedSettings()
  const uiScale = ref(normaliseUiScale(initial.uiScale))
  const uiDensity = ref<UiDensity>(normaliseUiDensity(initial.uiDensity))
  const activeEnv = ref<AppEnv>(initial.appEnv === 'demo' ? 'demo' : 'production')
  const network = ref<NetworkSettings>(normaliseNetwork(initial.network))
  const confirmCloseActions = ref(normaliseSwitch(initial.confirmCloseActions))
  const confirmOrderAddActions = ref(normaliseSwitch(initial.confirmOrderAddActions))
  const confirmOrderAmendActions = ref(normaliseSwitch(initial.confirmOrderAmendActions))
  const confirmOrderCancelActions = ref(normaliseSwitch(initial.confirmOrderCancelActions))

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
    confirmCloseActions.value = normaliseSwitch(message)
    rewriteGlobal({ confirmCloseActions: confirmCloseActions.value })
  })
  openChannel<Record<string, unknown>>('order-confirm-settings', (message) => {
    if ('confirmOrderAddActions' in message) confirmOrderAddActions.value = normaliseSwitch(message.confirmOrderAddActions)
    if ('confirmOrderAmendActions' in message) confirmOrderAmendActions.value = normaliseSwitch(message.confirmOrderAmendActions)
    if ('confirmOrderCancelActions' in message) confirmOrderCancelActions.value = normaliseSwitch(message.confirmOrderCancelActions)
    rewriteGlobal({
      confirmOrderAddActions: confirmOrderAddActions.value,
      confirmOrderAmendActions: confirmOrderAmendActions.value,
      confirmOrderCancelActions: confirmOrderCancelActions.value,
    })
  })

  async function setActiveEnv(env: AppEnv): Promise<void> {
    try {
      await applyOptimistically(refValue(activeEnv), env, () => updateAppSettings({ app_env: env }))
    } catch (error) {
      console.error('[AppSettingsStore] Failed to update app environment', error)
    }
  }

  /** Replaces one environment's lists, normalised, and persists the whole network. */
  async function setEnvironmentEndpoints(env: AppEnv, lists: EnvironmentEndpoints): Promise<void> {
    const next = {
      ...network.value,
      [env]: { trade: normaliseEndpointList(env, lists.trade), marketData: normaliseEndpointList(env, lists.marketData) },
    }
    try {
      await applyOptimistically(refValue(network), next, () => updateAppSettings({ network: next }))
    } catch (error) {
      console.error('[AppSettingsStore] Failed to update network settings', error)
    }
  }

  return {
    uiScale: readonly(uiScale),
    uiDensity: readonly(uiDensity),
    activeEnv: readonly(activeEnv),
    network: readonly(network),
    envChoices,
    confirmCloseActions: readonly(confirmCloseActions),
    confirmOrderAddActions: readonly(confirmOrderAddActions),
    confirmOrderAmendActions: readonly(confirmOrderAmendActions),
    confirmOrderCancelActions: readonly(confirmOrderCancelActions),
    setActiveEnv,
    setEnvironmentEndpoints,
  }
})
