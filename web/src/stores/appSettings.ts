// The page's one home for the application settings: it starts from the settings the desktop
// program injected, shows every change at once, keeps the other windows in step over the
// broadcast channels and sends the change to the desktop program (stores/settingsSync.ts).
import { defineStore } from 'pinia'
import { computed, reactive, readonly, ref, toRaw, toRefs } from 'vue'
import { updateAppSettings } from '@/api/general'
import type { ApiError, AppEnv, AppSettingsRecord, EnvironmentEndpoints, NetworkSettings } from '@/api/types'
import { showApiError } from '@/errors/notify'
import { applyUiDensityToRoot, applyUiScaleToRoot } from '@/styles/uiScale'
import { normaliseEndpointList, normaliseNetwork } from '@/utils/settingsNormalisers'
import { openChannel, type ChannelName, type PageChannel } from './channels'
import { applyOptimistically, refValue } from './optimistic'
import {
  GROUPS,
  SETTINGS,
  SETTING_KEYS,
  defaultSettings,
  fromBroadcast,
  fromWire,
  readSettings,
  settingOfMember,
  wireValue,
  type GroupName,
  type SettingKey,
  type SettingValues,
} from './settingsModel'
import { createPatchGroup, createSendChain, type PatchGroup, type PatchMember, type SettingsPatch } from './settingsSync'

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

/** The injected object is frozen: it is replaced, never changed in place. */
function rewriteGlobal(patch: Partial<AppSettingsRecord>): void {
  if (typeof window !== 'undefined') window.__APP_SETTINGS__ = { ...injectedSettings(), ...patch }
}

type Changes = Partial<SettingValues>

const keysOf = (changes: Changes) => Object.keys(changes) as SettingKey[]

function patchOf(changes: Changes): SettingsPatch {
  return Object.fromEntries(keysOf(changes).map((key) => [SETTINGS[key].member, wireValue(key, changes[key]!)]))
}

export const useAppSettingsStore = defineStore('appSettings', () => {
  const initial = injectedSettings()
  const values = reactive<SettingValues>(readSettings(initial))
  const activeEnv = ref<AppEnv>(initial.appEnv === 'demo' ? 'demo' : 'production')
  const network = ref<NetworkSettings>(normaliseNetwork(initial.network))
  const envChoices = computed(() => APP_ENVS.filter((env) => env in network.value))

  /** What the desktop program is known to hold, as the update request writes it. */
  const stored: SettingsPatch = patchOf(values)
  const currentWire = (member: PatchMember) => {
    const key = settingOfMember(member)
    return wireValue(key, values[key])
  }

  function applyToRoot(keys: SettingKey[]): void {
    if (keys.includes('uiScale')) applyUiScaleToRoot(values.uiScale)
    if (keys.includes('uiDensity')) applyUiDensityToRoot(values.uiDensity)
  }

  function writeGlobal(keys: SettingKey[]): void {
    rewriteGlobal(Object.fromEntries(keys.map((key) => [SETTINGS[key].global, wireValue(key, values[key])])))
  }

  applyToRoot(SETTING_KEYS)
  writeGlobal(SETTING_KEYS)

  const sendChain = createSendChain()
  const send = (patch: SettingsPatch, quietly: boolean) => sendChain(() => updateAppSettings(patch, quietly))
  let resetFence = 0

  const channels = new Map<ChannelName, PageChannel<unknown>>()
  for (const channel of new Set(SETTING_KEYS.map((key) => SETTINGS[key].channel))) {
    channels.set(channel, openChannel<unknown>(channel, (message) => receive(channel, message)))
  }

  /** Posts the given settings, one message per channel; the close switch travels as a bare boolean. */
  function post(keys: SettingKey[]): void {
    for (const [name, channel] of channels) {
      const own = keys.filter((key) => SETTINGS[key].channel === name)
      if (own.length === 0) continue
      if (name === 'close-confirm-settings') channel.post(values.confirmCloseActions)
      else channel.post(Object.fromEntries(own.map((key) => [key, values[key]])))
    }
  }

  /** Shows the changes here and in every other window. */
  function show(changes: Changes): void {
    Object.assign(values, changes)
    const keys = keysOf(changes)
    applyToRoot(keys)
    writeGlobal(keys)
    post(keys)
  }

  /**
   * A change the desktop program refused for good is taken back to what it holds, here and in
   * the other windows, unless a newer change replaced it meanwhile; the refusal is shown once.
   */
  function takeBack(refused: SettingsPatch): void {
    const changes: Changes = {}
    for (const member of Object.keys(refused) as PatchMember[]) {
      const key = settingOfMember(member)
      if (currentWire(member) === refused[member] && refused[member] !== stored[member]) {
        Object.assign(changes, { [key]: fromWire(key, stored[member]) })
      }
    }
    show(changes)
  }

  const groups = Object.fromEntries(
    (Object.keys(GROUPS) as GroupName[]).map((name) => [
      name,
      createPatchGroup({
        ...GROUPS[name],
        send: (patch) => send(patch, true),
        current: currentWire,
        fence: () => resetFence,
        stored: (patch) => Object.assign(stored, patch),
        giveUp(refused, failure) {
          takeBack(refused)
          showApiError(failure as ApiError)
        },
      }),
    ]),
  ) as Record<GroupName, PatchGroup>

  function queue(changes: Changes): void {
    for (const name of Object.keys(groups) as GroupName[]) {
      const own = keysOf(changes).filter((key) => SETTINGS[key].group === name)
      if (own.length > 0) groups[name].queue(patchOf(Object.fromEntries(own.map((key) => [key, changes[key]]))))
    }
  }

  function change(changes: Changes): void {
    const differing = Object.fromEntries(keysOf(changes).filter((key) => changes[key] !== values[key]).map((key) => [key, changes[key]]))
    if (Object.keys(differing).length === 0) return
    show(differing)
    queue(differing)
  }

  const setter = (key: SettingKey) => (value: unknown) => change({ [key]: SETTINGS[key].normalise(value) })

  function resetCard(keys: SettingKey[]): void {
    const defaults = defaultSettings()
    change(Object.fromEntries(keys.map((key) => [key, defaults[key]])))
  }

  function receive(channel: ChannelName, message: unknown): void {
    const own = SETTING_KEYS.filter((key) => SETTINGS[key].channel === channel)
    const received: Changes = {}
    for (const key of own) {
      const raw = channel === 'close-confirm-settings' ? message : (message as Record<string, unknown> | null)?.[key]
      const value = fromBroadcast(key, raw)
      if (value !== undefined) Object.assign(received, { [key]: value })
    }
    if (channel === 'close-confirm-settings' && received.confirmCloseActions === values.confirmCloseActions) return
    const keys = keysOf(received)
    Object.assign(values, received)
    // The root follows the other window even when this one already shows the value.
    applyToRoot(keys)
    writeGlobal(keys)
    const patch = patchOf(received)
    for (const group of Object.values(groups)) group.overwritePending(patch)
    // The sending window stores it, or takes it back and posts that in turn.
    Object.assign(stored, patch)
  }

  /** Every display, interaction and order-alert setting back to its default; theme, language and endpoints stay. */
  async function resetAllSettings(): Promise<void> {
    resetFence++
    for (const group of Object.values(groups)) group.drop()
    const defaults = defaultSettings()
    show(defaults)
    const patch = patchOf(defaults)
    try {
      await send(patch, false)
      Object.assign(stored, patch)
    } catch (failure) {
      console.error('[AppSettingsStore] Failed to reset all settings', failure)
      takeBack(patch)
    }
  }

  async function setActiveEnv(env: AppEnv): Promise<void> {
    if (env === activeEnv.value) return
    try {
      await applyOptimistically(refValue(activeEnv), env, () => send({ app_env: env }, false))
    } catch (error) {
      console.error('[AppSettingsStore] Failed to update app environment', error)
    }
  }

  /** Replaces one environment's lists, normalised, and persists the whole network. */
  async function setEnvironmentEndpoints(env: AppEnv, lists: EnvironmentEndpoints): Promise<void> {
    const next = {
      ...structuredClone(toRaw(network.value)),
      [env]: { trade: normaliseEndpointList(env, lists.trade), marketData: normaliseEndpointList(env, lists.marketData) },
    }
    try {
      await applyOptimistically(refValue(network), next, () => send({ network: structuredClone(next) }, false))
    } catch (error) {
      console.error('[AppSettingsStore] Failed to update network settings', error)
    }
  }

  return {
    ...toRefs(readonly(values)),
    activeEnv: readonly(activeEnv),
    network: readonly(network),
    envChoices,
    setUiScale: setter('uiScale'),
    setUiDensity: setter('uiDensity'),
    resetDisplaySettings: () => resetCard(['uiScale', 'uiDensity']),
    setConfirmCloseActions: setter('confirmCloseActions'),
    setConfirmOrderAddActions: setter('confirmOrderAddActions'),
    setConfirmOrderAmendActions: setter('confirmOrderAmendActions'),
    setConfirmOrderCancelActions: setter('confirmOrderCancelActions'),
    resetInteractionSettings: () =>
      resetCard(['confirmCloseActions', 'confirmOrderAddActions', 'confirmOrderAmendActions', 'confirmOrderCancelActions']),
    setOrderAlertTimeoutSeconds: setter('orderAlertTimeoutSeconds'),
    setOrderAlertSoundEnabled: setter('orderAlertSoundEnabled'),
    setOrderAlertSoundRepeatEnabled: setter('orderAlertSoundRepeatEnabled'),
    setOrderAlertSoundRepeatIntervalSeconds: setter('orderAlertSoundRepeatIntervalSeconds'),
    resetOrderAlertSettings: () =>
      resetCard([
        'orderAlertTimeoutSeconds',
        'orderAlertSoundEnabled',
        'orderAlertSoundRepeatEnabled',
        'orderAlertSoundRepeatIntervalSeconds',
      ]),
    resetAllSettings,
    setActiveEnv,
    setEnvironmentEndpoints,
  }
})
