// The ten display, interaction and order-alert settings the settings store keeps: for each one
// its default and normalisation, the group its update travels in, its broadcast channel and
// its names in the page global and the update request.
import type { AppSettingsRecord } from '@/api/types'
import type { UiDensity } from '@/styles/uiScale'
import {
  normaliseOrderAlertTimeoutMs,
  normaliseOrderAlertTimeoutSeconds,
  normaliseRepeatIntervalSeconds,
  normaliseSwitch,
  normaliseUiDensity,
  normaliseUiScale,
  repeatIntervalSecondsFromMs,
} from '@/utils/settingsNormalisers'
import type { ChannelName } from './channels'
import type { PatchMember } from './settingsSync'

export interface SettingValues {
  uiScale: number
  uiDensity: UiDensity
  confirmCloseActions: boolean
  confirmOrderAddActions: boolean
  confirmOrderAmendActions: boolean
  confirmOrderCancelActions: boolean
  orderAlertTimeoutSeconds: number
  orderAlertSoundEnabled: boolean
  orderAlertSoundRepeatEnabled: boolean
  orderAlertSoundRepeatIntervalSeconds: number
}

export type SettingKey = keyof SettingValues
type SettingValue = SettingValues[SettingKey]

export const GROUPS = {
  display: { immediate: true, failureLog: '[AppSettingsStore] Failed to update ui preferences' },
  orderConfirmation: { immediate: false, failureLog: '[AppSettingsStore] Failed to update order confirmation preferences' },
  orderAlerts: { immediate: false, failureLog: '[AppSettingsStore] Failed to update order alert preferences' },
} as const

export type GroupName = keyof typeof GROUPS

interface SettingSpec {
  group: GroupName
  channel: ChannelName
  member: PatchMember
  global: keyof AppSettingsRecord
  normalise(raw: unknown): SettingValue
  /** Kept in seconds here; the page global and the update request carry milliseconds. */
  fromMs?(raw: unknown): SettingValue
}

const flag = (group: GroupName, channel: ChannelName, member: PatchMember, global: keyof AppSettingsRecord): SettingSpec => ({
  group,
  channel,
  member,
  global,
  normalise: normaliseSwitch,
})

export const SETTINGS: Readonly<Record<SettingKey, SettingSpec>> = {
  uiScale: { group: 'display', channel: 'ui-preferences', member: 'ui_scale', global: 'uiScale', normalise: normaliseUiScale },
  uiDensity: { group: 'display', channel: 'ui-preferences', member: 'ui_density', global: 'uiDensity', normalise: normaliseUiDensity },
  confirmCloseActions: flag('display', 'close-confirm-settings', 'confirm_close_actions', 'confirmCloseActions'),
  confirmOrderAddActions: flag('orderConfirmation', 'order-confirm-settings', 'confirm_order_add_actions', 'confirmOrderAddActions'),
  confirmOrderAmendActions: flag('orderConfirmation', 'order-confirm-settings', 'confirm_order_amend_actions', 'confirmOrderAmendActions'),
  confirmOrderCancelActions: flag('orderConfirmation', 'order-confirm-settings', 'confirm_order_cancel_actions', 'confirmOrderCancelActions'),
  orderAlertTimeoutSeconds: {
    group: 'orderAlerts',
    channel: 'order-alert-settings',
    member: 'order_alert_timeout_ms',
    global: 'orderAlertTimeoutMs',
    normalise: normaliseOrderAlertTimeoutSeconds,
    fromMs: (raw) => normaliseOrderAlertTimeoutMs(raw) / 1000,
  },
  orderAlertSoundEnabled: flag('orderAlerts', 'order-alert-settings', 'order_alert_sound_enabled', 'orderAlertSoundEnabled'),
  orderAlertSoundRepeatEnabled: flag('orderAlerts', 'order-alert-settings', 'order_alert_sound_repeat_enabled', 'orderAlertSoundRepeatEnabled'),
  orderAlertSoundRepeatIntervalSeconds: {
    group: 'orderAlerts',
    channel: 'order-alert-settings',
    member: 'order_alert_sound_repeat_interval_ms',
    global: 'orderAlertSoundRepeatIntervalMs',
    normalise: normaliseRepeatIntervalSeconds,
    fromMs: repeatIntervalSecondsFromMs,
  },
}

export const SETTING_KEYS = Object.keys(SETTINGS) as SettingKey[]

const MEMBER_KEYS = new Map(SETTING_KEYS.map((key) => [SETTINGS[key].member, key]))

export function settingOfMember(member: PatchMember): SettingKey {
  const key = MEMBER_KEYS.get(member)
  if (!key) throw new Error(`[AppSettingsStore] ${member} is not a grouped setting`)
  return key
}

const build = (value: (key: SettingKey) => SettingValue) =>
  Object.fromEntries(SETTING_KEYS.map((key) => [key, value(key)])) as unknown as SettingValues

/** The settings as the page global gives them, each normalised; a missing global gives the defaults. */
export const readSettings = (global: AppSettingsRecord): SettingValues =>
  build((key) => {
    const spec = SETTINGS[key]
    return (spec.fromMs ?? spec.normalise)(global[spec.global])
  })

export const defaultSettings = (): SettingValues => readSettings({})

/** A value as the page global and the update request write it. */
export const wireValue = (key: SettingKey, value: SettingValue): SettingValue =>
  SETTINGS[key].fromMs ? Math.round((value as number) * 1000) : value

export const fromWire = (key: SettingKey, value: unknown): SettingValue =>
  SETTINGS[key].fromMs ? (value as number) / 1000 : (value as SettingValue)

/**
 * A value another window posted, or undefined when it is to be ignored: an absent member, or a
 * switch that is not a boolean. Only the close switch, posted bare, counts anything else as on.
 */
export function fromBroadcast(key: SettingKey, raw: unknown): SettingValue | undefined {
  if (key === 'confirmCloseActions') return normaliseSwitch(raw)
  if (raw === undefined) return undefined
  if (SETTINGS[key].normalise === normaliseSwitch) return typeof raw === 'boolean' ? raw : undefined
  return SETTINGS[key].normalise(raw)
}
