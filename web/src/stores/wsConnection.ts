import { defineStore } from 'pinia'
import { ref } from 'vue'
import { listenTradeWs, tradeWsConnectionEvent, type ConnectionStatus, type TradeWsSnapshot } from '@/events/listeners'

export const useWsConnectionStore = defineStore('wsConnection', () => {
  const status = ref<ConnectionStatus>('unknown')
  const reason = ref<string | null>(null)
  const rttMs = ref<number | null>(null)
  const missedPongs = ref(0)
  const consecutiveMissedPongs = ref(0)
  const initialized = ref(false)

  function apply(snapshot: TradeWsSnapshot): void {
    if ('status' in snapshot) {
      status.value = snapshot.status || 'unknown'
      reason.value = snapshot.reason ?? null
    }
    if (snapshot.rttMs !== undefined) rttMs.value = snapshot.rttMs
    if (snapshot.consecutiveMissedPongs !== undefined) consecutiveMissedPongs.value = snapshot.consecutiveMissedPongs
    if (snapshot.totalMissedPongs !== undefined) missedPongs.value = snapshot.totalMissedPongs
    // Ping statistics prove a live link before any status event has arrived.
    if (status.value === 'unknown' && !('status' in snapshot) && snapshot.rttMs !== undefined && snapshot.rttMs !== null) {
      status.value = 'connected'
    }
  }

  async function start(): Promise<void> {
    if (initialized.value) return
    initialized.value = true
    await listenTradeWs((event) => {
      const snapshot = tradeWsConnectionEvent(event)
      if (snapshot) apply(snapshot)
    })
  }

  return { status, reason, rttMs, missedPongs, consecutiveMissedPongs, initialized, apply, start }
})
