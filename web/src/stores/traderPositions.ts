// The page's positions: the position snapshot, then the desktop's position events per display
// frame. A closed position leaves with the desktop's removal event.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import { fetchTraderPositionSnapshot } from '@/api/trades'
import { listenTraderPositionsBatch } from '@/events/listeners'
import type { AppEvent } from '@/events/appEvents'
import type { TraderAccountPosition } from '@/shared/events.generated'
import { createStartGate, HeldListener, listenThenLoad, sessionRestart } from './startGate'

/** A change of one position; without `next` the position was removed. */
export interface PositionDelta {
  prev: TraderAccountPosition | null
  next?: TraderAccountPosition
}

export const positionKey = (p: TraderAccountPosition): string =>
  [p.trader_account, p.exchange_name, p.contract_name, p.contract_date].join('|')

export const useTraderPositionStore = defineStore('trader-positions', () => {
  const snapshotPositions = shallowRef<TraderAccountPosition[]>([])
  const lastBatchDeltas = shallowRef<PositionDelta[]>([])
  const loading = ref(true)
  const gate = createStartGate()
  let byKey = new Map<string, TraderAccountPosition>()
  const listener = new HeldListener<AppEvent>()

  function applyBatch(events: readonly AppEvent[]): void {
    const last = new Map<string, AppEvent & { position: TraderAccountPosition }>()
    for (const event of events) {
      const position = event?.position as TraderAccountPosition | undefined
      if (!position || typeof position !== 'object') continue
      const key = positionKey(position)
      last.delete(key) // the newest event of a key takes the key's place in the batch
      last.set(key, event as AppEvent & { position: TraderAccountPosition })
    }
    const deltas: PositionDelta[] = []
    for (const [key, event] of last) {
      const prev = byKey.get(key) ?? null
      if (event.kind === 'trade-position-removal') {
        if (!prev) continue
        byKey.delete(key)
        deltas.push({ prev })
      } else if (event.kind === 'trade-position-update') {
        byKey.set(key, event.position)
        deltas.push({ prev, next: event.position })
      }
    }
    snapshotPositions.value = [...byKey.values()]
    lastBatchDeltas.value = deltas
    loading.value = false
  }

  function ensureStarted(): Promise<void> {
    return gate.ensure(async (current) => {
      loading.value = true
      // Position events are applied as they come, also while the snapshot loads.
      const snapshot = await listenThenLoad(current, listener, () => listenTraderPositionsBatch(applyBatch), fetchTraderPositionSnapshot)
      if (!snapshot) return
      const positions = snapshot.positions ?? []
      byKey = new Map(positions.map((position) => [positionKey(position), position]))
      snapshotPositions.value = positions
      lastBatchDeltas.value = []
      loading.value = false
    })
  }

  function stop(): void {
    gate.reset()
    listener.release()
    byKey = new Map()
    snapshotPositions.value = []
    lastBatchDeltas.value = []
    loading.value = true
  }

  const { hydrate, dehydrate } = sessionRestart('TraderPositionStore', gate, ensureStarted, stop)

  return { snapshotPositions, lastBatchDeltas, loading, ensureStarted, stop, hydrate, dehydrate }
})
