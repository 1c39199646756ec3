// The trader's link to the broker (the worker's connection) as the page hears of it: its
// status and why, a relaunch under way, and the heartbeat figures.
import { defineStore } from 'pinia'
import { computed, readonly, ref, type ComputedRef } from 'vue'
import { getTradeWsStatus } from '@/api/session'
import { listenTradeWs, tradeWsConnectionEvent, type ConnectionStatus, type TradeWsSnapshot } from '@/events/listeners'
import type { WorkerRelaunch } from '@/shared/events.generated'

/** A link that is down or being rebuilt: orders cannot reach the broker and prices stand still. */
export const isLinkDown = (status: ConnectionStatus): boolean =>
  status === 'disconnected' || status === 'failed' || status === 'reconnecting'

export const useWsConnectionStore = defineStore('wsConnection', () => {
  const status = ref<ConnectionStatus>('unknown')
  const reason = ref<string | null>(null)
  /** Set while the program starts the worker again (or has given up); each status replaces it. */
  const relaunch = ref<WorkerRelaunch | null>(null)
  const rttMs = ref<number | null>(null)
  const missedPongs = ref(0)
  const consecutiveMissedPongs = ref(0)
  const initialized = ref(false)
  const linkDown = computed(() => isLinkDown(status.value))

  function apply(snapshot: TradeWsSnapshot): void {
    if ('status' in snapshot) {
      status.value = snapshot.status || 'unknown'
      reason.value = snapshot.reason ?? null
      relaunch.value = snapshot.relaunch ?? null
    }
    if (snapshot.rttMs !== undefined) rttMs.value = snapshot.rttMs
    if (snapshot.consecutiveMissedPongs !== undefined) consecutiveMissedPongs.value = snapshot.consecutiveMissedPongs
    if (snapshot.totalMissedPongs !== undefined) missedPongs.value = snapshot.totalMissedPongs
    // Ping statistics prove a live link before any status event has arrived.
    if (status.value === 'unknown' && !('status' in snapshot) && snapshot.rttMs !== undefined && snapshot.rttMs !== null) {
      status.value = 'connected'
    }
  }

  // The figures arrive as events once the trader's worker connects.
  const hydrate = async (): Promise<void> => undefined

  /** Back to the start figures; the page keeps listening for the next trader's worker. */
  function dehydrate(): void {
    status.value = 'unknown'
    reason.value = null
    relaunch.value = null
    rttMs.value = null
    missedPongs.value = 0
    consecutiveMissedPongs.value = 0
  }

  async function start(): Promise<void> {
    if (initialized.value) return
    initialized.value = true
    await listenTradeWs((event) => {
      const snapshot = tradeWsConnectionEvent(event)
      if (snapshot) apply(snapshot)
    })
    // A page opened after the link reported its status asks for it rather than waiting for
    // the next report; a report that arrived meanwhile is newer and stays.
    const current = await getTradeWsStatus().catch(() => null)
    if (current && status.value === 'unknown') apply({ status: current.status, reason: current.reason_code ?? null })
  }

  return {
    status: readonly(status),
    reason: readonly(reason),
    relaunch: readonly(relaunch),
    rttMs: readonly(rttMs),
    missedPongs: readonly(missedPongs),
    consecutiveMissedPongs: readonly(consecutiveMissedPongs),
    initialized: readonly(initialized),
    linkDown,
    apply,
    start,
    hydrate,
    dehydrate,
  }
})

/** Whether the broker link is down, for a screen that trades or shows prices; starts listening. */
export function useLinkDown(): ComputedRef<boolean> {
  const store = useWsConnectionStore()
  store.start().catch((failure) => console.warn('[BrokerLink] the link status is not followed', failure))
  return computed(() => store.linkDown)
}
