// The page's orders: the order snapshot merged with the coalesced stream of order updates,
// the newest version of each order under its key. Screens follow `lastBatchDeltas`.
import { defineStore } from 'pinia'
import { ref, shallowRef, triggerRef } from 'vue'
import { fetchOrderSnapshot } from '@/api/orders'
import { listenTradeOrdersBatch } from '@/events/streamBatches'
import { markFrontendRendered } from '@/events/appEvents'
import type { Order, OrderWithSeq } from '@/shared/events.generated'
import type { OrderEvent } from '@/workers/orderFillEventWorkerProtocol'
import { notifyOrderUpdates } from '@/components/orders/orderUpdateNotifier'
import { orderKey } from '@/utils/orderIdentity'
import { bySeq, createStartGate, HeldListener, listenThenLoad, sessionRestart } from './startGate'

export interface OrderDelta {
  prev: OrderWithSeq | null
  next: OrderWithSeq
}

export const useOrdersStore = defineStore('orders', () => {
  const ordersById = shallowRef(new Map<string, OrderWithSeq>())
  const lastSeq = ref(0)
  const lastBatchDeltas = shallowRef<OrderDelta[]>([])
  const gate = createStartGate()
  let lastApplied = -1
  // While the snapshot loads, a flood of updates waits as the newest version of each order
  // (versions without a key share one slot: they only move `lastSeq`).
  const listener = new HeldListener<OrderWithSeq>({ keyOf: (version) => orderKey(version.order) ?? '', seqOf: (version) => version.seq })

  function setApplied(seq: number): void {
    lastApplied = seq
    lastSeq.value = Math.max(seq, 0)
  }

  /**
   * Applies versions newer than the one shown for their order: per order key the highest
   * `seq` wins. Each is judged against its own order alone: the stream keeps the newest
   * version per order, so versions of different orders come out of `seq` order.
   */
  function applyBatch(versions: readonly OrderWithSeq[]): void {
    let largest = lastApplied
    const shown = ordersById.value
    const newest = new Map<string, OrderWithSeq>()
    for (const version of versions) {
      if (!version || typeof version.seq !== 'number') continue
      largest = Math.max(largest, version.seq)
      const key = orderKey(version.order)
      if (key === null) continue
      const kept = newest.get(key) ?? shown.get(key)
      if (!kept || version.seq > kept.seq) newest.set(key, version)
    }
    if (newest.size === 0) {
      setApplied(largest)
      return
    }
    const applied = bySeq([...newest.values()])
    const deltas: OrderDelta[] = []
    const map = ordersById.value
    for (const next of applied) {
      const key = orderKey(next.order)!
      deltas.push({ prev: map.get(key) ?? null, next })
      map.set(key, next)
    }
    notifyOrderUpdates(deltas)
    setApplied(largest)
    triggerRef(ordersById)
    lastBatchDeltas.value = deltas
    markFrontendRendered(applied[applied.length - 1].order.latency)
  }

  function onBatch(events: readonly OrderEvent[]): void {
    listener.offer(
      events.map((event) => event?.order).filter(Boolean),
      applyBatch,
    )
  }

  function applySnapshot(orders: readonly OrderWithSeq[]): void {
    const map = new Map<string, OrderWithSeq>()
    let highest = -1
    for (const entry of orders) {
      highest = Math.max(highest, entry.seq)
      const key = orderKey(entry.order)
      if (key !== null) map.set(key, entry)
    }
    ordersById.value = map
    setApplied(highest)
    lastBatchDeltas.value = []
  }

  function ensureStarted(): Promise<void> {
    return gate.ensure(async (current) => {
      listener.hold()
      const snapshot = await listenThenLoad(current, listener, () => listenTradeOrdersBatch(onBatch), fetchOrderSnapshot)
      if (!snapshot) return
      const waiting = listener.takeHeld()
      applySnapshot(snapshot.orders ?? [])
      applyBatch(bySeq(waiting))
    })
  }

  function stop(): void {
    gate.reset()
    listener.release()
    ordersById.value = new Map()
    lastBatchDeltas.value = []
    setApplied(-1)
  }

  /** The store's newest version of an order, else the order as given: a change to an order
   *  starts from what the broker last said, not from a screen's copy of it. */
  function latest(order: Order): Order {
    const key = orderKey(order)
    return (key === null ? undefined : ordersById.value.get(key)?.order) ?? order
  }

  const { hydrate, dehydrate } = sessionRestart('OrdersStore', gate, ensureStarted, stop)

  return {
    // Handed out as they are: a read-only view of thousands of orders costs on every read.
    ordersById,
    lastSeq,
    lastBatchDeltas,
    latest,
    ensureStarted,
    stop,
    hydrate,
    dehydrate,
  }
})
