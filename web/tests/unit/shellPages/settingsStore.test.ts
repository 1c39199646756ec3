// The settings store against a bridge whose replies the test releases by hand, with two
// windows joined by a channel hub that delivers posts only when the test says so.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { setNotifier, type PageNotification } from '@/errors/notify'
import type { AppSettingsRecord } from '@/api/types'
import { useAppSettingsStore } from '@/stores/appSettings'

interface Deferred {
  req: Record<string, unknown>
  resolve(): void
  reject(reason: unknown): void
}

/** Every `update_app_settings` waits until the test answers it. */
function deferredUpdates(): Deferred[] {
  const calls: Deferred[] = []
  mockShell.handle(
    'update_app_settings',
    (args) =>
      new Promise((resolve, reject) =>
        calls.push({ req: (args as { req: Record<string, unknown> }).req, resolve: () => resolve(null), reject }),
      ),
  )
  return calls
}

/** Broadcast channels of several windows in one page: posts wait in the hub until delivered. */
function channelHub() {
  const open: HubChannel[] = []
  const queued: (() => void)[] = []
  class HubChannel {
    onmessage: ((event: { data: unknown }) => void) | null = null
    constructor(readonly name: string) {
      open.push(this)
    }
    postMessage(data: unknown) {
      for (const other of open) {
        if (other !== this && other.name === this.name) queued.push(() => other.onmessage?.({ data: structuredClone(data) }))
      }
    }
    close() {
      open.splice(open.indexOf(this), 1)
    }
  }
  vi.stubGlobal('BroadcastChannel', HubChannel)
  return {
    posted: () => queued.length,
    deliver: () => queued.splice(0).forEach((post) => post()),
  }
}

let hub: ReturnType<typeof channelHub>
let toasts: PageNotification[]

/** One window's settings store, started from the given page global. */
function openWindow(global?: AppSettingsRecord) {
  if (global) window.__APP_SETTINGS__ = Object.freeze({ ...global })
  else delete window.__APP_SETTINGS__
  setActivePinia(createPinia())
  return useAppSettingsStore()
}

/** Lets every pending reply and queued send run. */
const settle = () => new Promise((done) => setTimeout(done, 0))

const refusal = { errorCode: 'PV0002', errorMsg: 'disk full', errorAction: null, errorKey: null, errorFields: [] }

beforeEach(() => {
  mockShell.reset()
  hub = channelHub()
  toasts = []
  setNotifier((n) => toasts.push(n))
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})
afterEach(() => {
  setNotifier(null)
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  delete window.__APP_SETTINGS__
})

const ALL_DEFAULTS = {
  ui_scale: 100,
  ui_density: 'comfortable',
  confirm_close_actions: true,
  confirm_order_add_actions: true,
  confirm_order_amend_actions: true,
  confirm_order_cancel_actions: true,
  order_alert_timeout_ms: 3000,
  order_alert_sound_enabled: true,
  order_alert_sound_repeat_enabled: true,
  order_alert_sound_repeat_interval_ms: 60000,
}

describe('normalisation', () => {
  it.each([
    [{ uiScale: 130 }, 'uiScale', 120],
    [{ uiScale: '' as unknown as number }, 'uiScale', 100],
    [{ uiDensity: ' Compact ' }, 'uiDensity', 'compact'],
    [{ uiDensity: 'dense' }, 'uiDensity', 'comfortable'],
    [{ confirmOrderAddActions: 'no' as unknown as boolean }, 'confirmOrderAddActions', true],
    [{ orderAlertTimeoutMs: 0 }, 'orderAlertTimeoutSeconds', 0.001],
    [{ orderAlertTimeoutMs: 1234.4 }, 'orderAlertTimeoutSeconds', 1.234],
    [{ orderAlertSoundRepeatIntervalMs: 500 }, 'orderAlertSoundRepeatIntervalSeconds', 1],
    [{ orderAlertSoundRepeatIntervalMs: 999999 }, 'orderAlertSoundRepeatIntervalSeconds', 300],
  ] as const)('the page global %j starts %s at %j', (global, key, value) => {
    expect(openWindow(global)[key]).toBe(value)
  })

  it('without a page global every value is its default, written back into a new page global', () => {
    const store = openWindow()
    expect([store.uiScale, store.uiDensity, store.orderAlertTimeoutSeconds, store.activeEnv]).toEqual([100, 'comfortable', 3, 'production'])
    expect(window.__APP_SETTINGS__).toMatchObject({ uiScale: 100, orderAlertTimeoutMs: 3000, orderAlertSoundRepeatIntervalMs: 60000 })
    expect(document.documentElement.style.getPropertyValue('--ui-density')).toBe('1')
  })

  it.each([
    ['setOrderAlertTimeoutSeconds', 0.0004, 'orderAlertTimeoutSeconds', 0.001, { order_alert_timeout_ms: 1 }],
    ['setOrderAlertTimeoutSeconds', 75, 'orderAlertTimeoutSeconds', 60, { order_alert_timeout_ms: 60000 }],
    ['setOrderAlertSoundRepeatIntervalSeconds', 0.4, 'orderAlertSoundRepeatIntervalSeconds', 1, { order_alert_sound_repeat_interval_ms: 1000 }],
    ['setOrderAlertSoundRepeatIntervalSeconds', 301, 'orderAlertSoundRepeatIntervalSeconds', 300, { order_alert_sound_repeat_interval_ms: 300000 }],
    ['setUiScale', 87.6, 'uiScale', 88, { ui_scale: 88 }],
  ] as const)('%s(%j) stores %s %j and sends %j', async (setter, given, key, stored, patch) => {
    const updates = deferredUpdates()
    const store = openWindow()
    store[setter](given)
    expect(store[key]).toBe(stored)
    await settle()
    expect(updates.map((u) => u.req)).toEqual([patch])
  })

  it('setting the value a window already shows sends and posts nothing', async () => {
    const updates = deferredUpdates()
    openWindow({ uiDensity: 'compact' })
    const store = openWindow({ uiDensity: 'compact' })
    store.setUiDensity('Compact ')
    store.setConfirmOrderAmendActions(true)
    store.resetOrderAlertSettings()
    await settle()
    expect([updates.length, hub.posted()]).toEqual([0, 0])
  })
})

describe('coalescing per group', () => {
  it('a display change leaves at once; the order switches of one turn leave as one patch', async () => {
    const updates = deferredUpdates()
    const store = openWindow()
    store.setUiDensity('compact')
    await Promise.resolve()
    expect(updates.map((u) => u.req)).toEqual([{ ui_density: 'compact' }])
    store.setConfirmOrderAddActions(false)
    store.setConfirmOrderAmendActions(false)
    store.setConfirmOrderCancelActions(false)
    updates[0].resolve()
    await settle()
    expect(updates.map((u) => u.req)[1]).toEqual({
      confirm_order_add_actions: false,
      confirm_order_amend_actions: false,
      confirm_order_cancel_actions: false,
    })
  })

  it('density changed twice while the first send is on its way sends one further patch with the second value', async () => {
    const updates = deferredUpdates()
    const store = openWindow()
    store.setUiDensity('compact')
    store.setUiDensity('spacious')
    store.setUiDensity('compact')
    store.setUiDensity('spacious')
    await settle()
    expect(updates).toHaveLength(1)
    updates[0].resolve()
    await settle()
    updates[1].resolve()
    await settle()
    expect(updates.map((u) => u.req)).toEqual([{ ui_density: 'compact' }, { ui_density: 'spacious' }])
  })

  it('one send at a time for every group and the environment, in the order issued', async () => {
    const updates = deferredUpdates()
    const store = openWindow()
    store.setUiScale(110)
    store.setOrderAlertSoundEnabled(false)
    const env = store.setActiveEnv('demo')
    await settle()
    expect(updates).toHaveLength(1)
    for (const expected of [1, 2, 3]) {
      updates[expected - 1].resolve()
      await settle()
      expect(updates).toHaveLength(Math.min(expected + 1, 3))
    }
    await env
    // The order-alert group leaves at the end of the turn, after the environment.
    expect(updates.map((u) => u.req)).toEqual([{ ui_scale: 110 }, { app_env: 'demo' }, { order_alert_sound_enabled: false }])
  })
})

describe('two windows', () => {
  it('a change reaches the other window, which shows it and sends nothing', async () => {
    const updates = deferredUpdates()
    const a = openWindow()
    const b = openWindow()
    a.setOrderAlertTimeoutSeconds(4.5)
    a.setConfirmCloseActions(false)
    hub.deliver()
    await settle()
    expect([b.orderAlertTimeoutSeconds, b.confirmCloseActions]).toEqual([4.5, false])
    expect(window.__APP_SETTINGS__).toMatchObject({ orderAlertTimeoutMs: 4500, confirmCloseActions: false })
    expect(updates).toHaveLength(1)
  })

  it('a newer value from another window replaces the member of the local pending patch', async () => {
    const updates = deferredUpdates()
    const a = openWindow()
    const b = openWindow()
    b.setUiScale(110)
    b.setUiDensity('compact')
    a.setUiDensity('spacious')
    hub.deliver()
    expect(b.uiDensity).toBe('spacious')
    await settle()
    const fromB = updates[0]
    fromB.resolve()
    await settle()
    expect(updates.map((u) => u.req)).toEqual([{ ui_scale: 110 }, { ui_density: 'spacious' }, { ui_density: 'spacious' }])
  })

  it('after a send, a member that another window changed meanwhile is sent again with the current value', async () => {
    const updates = deferredUpdates()
    const a = openWindow()
    const b = openWindow()
    a.setUiDensity('compact')
    hub.deliver()
    await settle()
    b.setUiDensity('spacious')
    hub.deliver()
    updates[0].resolve()
    await settle()
    updates[1].resolve()
    await settle()
    expect(updates.map((u) => u.req)).toEqual([{ ui_density: 'compact' }, { ui_density: 'spacious' }, { ui_density: 'spacious' }])
  })

  it('malformed messages: the bare close switch counts as on, other switches that are not booleans are ignored', () => {
    const a = openWindow({ confirmCloseActions: false, confirmOrderAddActions: false })
    const post = (name: string, message: unknown) => new BroadcastChannel(name).postMessage(message)
    post('close-confirm-settings', 'yes')
    post('order-confirm-settings', { confirmOrderAddActions: 'yes', confirmOrderCancelActions: false })
    post('order-alert-settings', { orderAlertTimeoutSeconds: 90, orderAlertSoundEnabled: 1 })
    hub.deliver()
    expect([a.confirmCloseActions, a.confirmOrderAddActions, a.confirmOrderCancelActions]).toEqual([true, false, false])
    expect([a.orderAlertTimeoutSeconds, a.orderAlertSoundEnabled]).toEqual([60, true])
  })
})

describe('failures', () => {
  it('one failure is retried at once; a success after it keeps the value and shows nothing', async () => {
    const updates = deferredUpdates()
    const store = openWindow()
    store.setOrderAlertSoundRepeatEnabled(false)
    await settle()
    updates[0].reject(refusal)
    await settle()
    updates[1].resolve()
    await settle()
    expect(updates.map((u) => u.req)).toEqual([{ order_alert_sound_repeat_enabled: false }, { order_alert_sound_repeat_enabled: false }])
    expect([store.orderAlertSoundRepeatEnabled, toasts]).toEqual([false, []])
  })

  it('two failures in a row stop the group, take the value back everywhere and show one error; the next change sends both', async () => {
    const updates = deferredUpdates()
    const a = openWindow()
    const b = openWindow()
    a.setOrderAlertTimeoutSeconds(5)
    hub.deliver()
    await settle()
    updates[0].reject(refusal)
    await settle()
    updates[1].reject(refusal)
    await settle()
    expect(updates).toHaveLength(2)
    expect(a.orderAlertTimeoutSeconds).toBe(3)
    hub.deliver()
    expect(b.orderAlertTimeoutSeconds).toBe(3)
    expect(toasts.map((t) => t.content)).toEqual(['disk full'])
    a.setOrderAlertSoundEnabled(false)
    await settle()
    expect(updates[2].req).toEqual({ order_alert_timeout_ms: 3000, order_alert_sound_enabled: false })
  })
  it('a refused change goes back to the value another window had stored', async () => {
    const updates = deferredUpdates()
    const a = openWindow()
    const b = openWindow()
    a.setUiScale(110)
    hub.deliver()
    await settle()
    updates[0].resolve()
    b.setUiScale(90)
    await settle()
    updates[1].reject(refusal)
    await settle()
    updates[2].reject(refusal)
    await settle()
    hub.deliver()
    expect([a.uiScale, b.uiScale]).toEqual([110, 110])
  })
})

describe('resets', () => {
  it('Reset All with everything at its default sends all ten members and posts the defaults; theme, environment and network stay', async () => {
    const updates = deferredUpdates()
    const a = openWindow({ appEnv: 'demo', theme: 'dark' })
    const b = openWindow({ appEnv: 'demo' })
    void a.resetAllSettings()
    await settle()
    expect(updates.map((u) => u.req)).toEqual([ALL_DEFAULTS])
    expect(hub.posted()).toBe(4)
    hub.deliver()
    expect([a.activeEnv, b.uiScale, mockShell.calls.map((c) => c.cmd)]).toEqual(['demo', 100, ['update_app_settings']])
  })

  it('a card reset sends and posts only the values that differ from their defaults', async () => {
    const updates = deferredUpdates()
    const global = { confirmCloseActions: false, confirmOrderCancelActions: false, uiScale: 90 }
    const other = openWindow(global)
    const store = openWindow(global)
    store.resetInteractionSettings()
    await settle()
    updates[0].resolve()
    await settle()
    expect(updates.map((u) => u.req)).toEqual([{ confirm_close_actions: true }, { confirm_order_cancel_actions: true }])
    expect([store.uiScale, hub.posted()]).toEqual([90, 2])
    hub.deliver()
    expect([other.confirmCloseActions, other.confirmOrderCancelActions]).toEqual([true, true])
    store.resetInteractionSettings()
    await settle()
    expect(updates).toHaveLength(2)
  })

  it('a display send on its way across Reset All makes no correction, and the reset reaches the program after it', async () => {
    const updates = deferredUpdates()
    const store = openWindow()
    store.setUiScale(120)
    await settle()
    store.setUiScale(110)
    const reset = store.resetAllSettings()
    updates[0].resolve()
    await settle()
    updates[1].resolve()
    await reset
    await settle()
    expect(updates.map((u) => u.req)).toEqual([{ ui_scale: 120 }, ALL_DEFAULTS])
    expect(store.uiScale).toBe(100)
  })

  it('a refused Reset All takes back what the program still holds and shows one error', async () => {
    const updates = deferredUpdates()
    const store = openWindow({ uiDensity: 'spacious', orderAlertSoundEnabled: false })
    const reset = store.resetAllSettings()
    expect(store.uiDensity).toBe('comfortable')
    await settle()
    updates[0].reject(refusal)
    await reset
    expect([store.uiDensity, store.orderAlertSoundEnabled, store.uiScale]).toEqual(['spacious', false, 100])
    expect(toasts).toHaveLength(1)
  })
})
