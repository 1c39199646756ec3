// The window's order alerts: the alert snapshot merged with the alert events. Every window
// flashes the rows of active alerts and can acknowledge them; only the main window notifies
// the trader and sounds the alerts.
import { defineStore } from 'pinia'
import { computed, shallowRef, triggerRef, watch } from 'vue'
import { acknowledgeOrderAlert, fetchOrderAlertSnapshot, resolveOrderAlert } from '@/api/orders'
import { listenOrderAlerts } from '@/events/listeners'
import type { AppEvent } from '@/events/appEvents'
import type { OrderAlertWithSeq } from '@/shared/events.generated'
import { showTradingNotice } from '@/errors/notify'
import { t } from '@/i18n'
import { AlertSoundRegistry } from '@/components/orders/alertSoundRegistry'
import { playAlertSound } from '@/components/orders/alertSound'
import { useAppSettingsStore } from './appSettings'
import { createStartGate, HeldListener, listenThenLoad, sessionRestart } from './startGate'

export const ALERT_NOTIFICATION_MS = 8000

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

/** An alert's identity values: match value, client and original order ids, trimmed, each once. */
export function alertIdentities(entry: OrderAlertWithSeq): string[] {
  const { matchValue, clientOrderId, originalOrderId } = entry.alert
  return [...new Set([matchValue, clientOrderId, originalOrderId].map(trimmed).filter(Boolean))]
}

const isActive = (entry: OrderAlertWithSeq | undefined | null) => entry?.alert.status === 'active'

/** Only the main window's page owns notifications and sound. */
export const isMainWindowPage = (path: string = typeof location === 'undefined' ? '' : location.pathname) =>
  path === '/' || path === '/main'

function alertNotice(entry: OrderAlertWithSeq): { title: string; content: string } {
  const { action, matchValue, symbol } = entry.alert
  return {
    title: t('orders.alerts.notificationTitle'),
    content: t('orders.alerts.notificationContent', {
      action: t(`orders.alerts.actions.${action}`),
      reference: matchValue,
      symbol: trimmed(symbol) || '--',
    }),
  }
}

function notify(notice: { title: string; content: string }): void {
  showTradingNotice({ kind: 'warning', ...notice, duration: ALERT_NOTIFICATION_MS, closable: true })
}

export const useOrderAlertStore = defineStore('order-alerts', () => {
  const alertsById = shallowRef(new Map<string, OrderAlertWithSeq>())
  const lastAlertUpdate = shallowRef<OrderAlertWithSeq | null>(null)
  const ownsSideEffects = isMainWindowPage()
  const sounds = new AlertSoundRegistry(() => void playAlertSound())
  const gate = createStartGate()
  const listener = new HeldListener<OrderAlertWithSeq>()

  const activeByIdentity = computed(() => {
    const index = new Map<string, OrderAlertWithSeq[]>()
    for (const entry of alertsById.value.values()) {
      if (!isActive(entry)) continue
      for (const identity of alertIdentities(entry)) {
        const list = index.get(identity)
        if (list) list.push(entry)
        else index.set(identity, [entry])
      }
    }
    return index
  })

  if (ownsSideEffects) {
    const settings = useAppSettingsStore()
    watch(
      () => [settings.orderAlertSoundEnabled, settings.orderAlertSoundRepeatEnabled, settings.orderAlertSoundRepeatIntervalSeconds],
      ([soundEnabled, repeatEnabled, seconds]) =>
        sounds.configure({
          soundEnabled: soundEnabled !== false,
          repeatEnabled: repeatEnabled !== false,
          repeatIntervalMs: Number(seconds) * 1000,
        }),
      { immediate: true },
    )
  }

  /** Applies one version; `announce` when it came as an event rather than as our own reply. */
  function apply(entry: OrderAlertWithSeq, announce: boolean): void {
    const previous = alertsById.value.get(entry.alert.alertId)
    if (previous && previous.seq > entry.seq) return
    alertsById.value.set(entry.alert.alertId, entry)
    triggerRef(alertsById)
    lastAlertUpdate.value = entry
    if (!ownsSideEffects) return
    if (!isActive(entry)) {
      sounds.stop(entry.alert.alertId)
    } else if (announce && !isActive(previous)) {
      notify(alertNotice(entry))
      sounds.register(entry.alert.alertId)
    }
  }

  function announceRestored(active: OrderAlertWithSeq[]): void {
    if (active.length === 0) return
    if (active.length === 1) {
      notify(alertNotice(active[0]))
    } else {
      notify({ title: t('orders.alerts.notificationTitle'), content: t('orders.alerts.restoredNotificationContent', { count: active.length }) })
    }
    sounds.registerAll(active.map((entry) => entry.alert.alertId))
  }

  function receive(event: AppEvent): void {
    const entry = event.alert as OrderAlertWithSeq | undefined
    if (entry?.alert?.alertId) listener.offer([entry], ([held]) => apply(held, true))
  }

  function ensureStarted(): Promise<void> {
    return gate.ensure(async (current) => {
      listener.hold()
      const snapshot = await listenThenLoad(current, listener, () => listenOrderAlerts(receive), fetchOrderAlertSnapshot)
      if (!snapshot) return
      const merged = new Map<string, OrderAlertWithSeq>()
      let last: OrderAlertWithSeq | null = null
      for (const entry of [...(snapshot.alerts ?? []), ...listener.takeHeld()]) {
        const kept = merged.get(entry.alert.alertId)
        if (!kept || entry.seq >= kept.seq) merged.set(entry.alert.alertId, entry)
        if (!last || entry.seq >= last.seq) last = entry
      }
      alertsById.value = merged
      lastAlertUpdate.value = last
      if (ownsSideEffects) announceRestored([...merged.values()].filter(isActive))
    })
  }

  /** Acknowledges one alert; its new version is applied without a notification. */
  async function acknowledge(alertId: string): Promise<void> {
    const entry = await acknowledgeOrderAlert(alertId)
    if (entry) apply(entry, false)
  }

  /** Resolves one alert by hand (its order is gone); its new version is applied without a notification. */
  async function resolve(alertId: string): Promise<void> {
    const entry = await resolveOrderAlert(alertId)
    if (entry) apply(entry, false)
  }

  function stop(): void {
    gate.reset()
    listener.release()
    for (const id of alertsById.value.keys()) sounds.stop(id)
    alertsById.value = new Map()
    lastAlertUpdate.value = null
  }

  const { hydrate, dehydrate } = sessionRestart('OrderAlertStore', gate, ensureStarted, stop)

  return { alertsById, lastAlertUpdate, activeByIdentity, ownsSideEffects, ensureStarted, acknowledge, resolve, stop, hydrate, dehydrate }
})
