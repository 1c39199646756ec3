// The page's fills, each shown in its latest corrected form: the fill snapshot merged with the
// streams of fills and of fill normalizations (corrections). A correction is matched to its
// fill only by our fill id, and one that comes before its fill waits for it.
import { defineStore } from 'pinia'
import { ref, shallowRef, triggerRef } from 'vue'
import { fetchTradeFillSnapshot } from '@/api/trades'
import { listenTradeFillNormalizationsBatch, listenTradeFillsBatch } from '@/events/streamBatches'
import { markFrontendRendered } from '@/events/appEvents'
import type { TradeFillWithSeq } from '@/shared/events.generated'
import type { FillEvent, FillNormalizationEvent } from '@/workers/orderFillEventWorkerProtocol'
import { bySeq, createStartGate, HeldListener, listenThenLoad, sessionRestart } from './startGate'
import type { Unlisten } from '@/shell'

export interface FillDelta {
  prev: TradeFillWithSeq | null
  next: TradeFillWithSeq
}

/** "fill_id:" + the trimmed fill id; null for a fill without one. */
export function fillMatchingKey(entry: TradeFillWithSeq): string | null {
  const id = typeof entry.fill?.fill_id === 'string' ? entry.fill.fill_id.trim() : ''
  return id ? `fill_id:${id}` : null
}

/** The row's key: the matching key, else "seq:" + the version's seq, so each such fill is a row. */
export const fillStorageKey = (entry: TradeFillWithSeq): string => fillMatchingKey(entry) ?? `seq:${entry.seq}`

type Kind = 'fill' | 'normalization'

export const useTradeFillStore = defineStore('trade-fills', () => {
  const fillsById = shallowRef(new Map<string, TradeFillWithSeq>())
  const snapshotFills = shallowRef<TradeFillWithSeq[]>([])
  const lastSeq = ref(0)
  const lastBatchDeltas = shallowRef<FillDelta[]>([])
  const gate = createStartGate()
  /** Key → place in `snapshotFills`, in the order keys first appeared. */
  let positions = new Map<string, number>()
  let normalizations = new Map<string, TradeFillWithSeq>()
  let highestFill = -1
  let highestNormalization = -1
  const listener = new HeldListener<{ kind: Kind; entry: TradeFillWithSeq }>()

  function clear(): void {
    fillsById.value = new Map()
    snapshotFills.value = []
    positions = new Map()
    normalizations = new Map()
    highestFill = -1
    highestNormalization = -1
    lastSeq.value = 0
    lastBatchDeltas.value = []
  }

  /** Shows `next` under its storage key and returns the change. */
  function show(next: TradeFillWithSeq): FillDelta {
    const key = fillStorageKey(next)
    const prev = fillsById.value.get(key) ?? null
    fillsById.value.set(key, next)
    const at = positions.get(key)
    if (at === undefined) {
      positions.set(key, snapshotFills.value.length)
      snapshotFills.value.push(next)
    } else {
      snapshotFills.value[at] = next
    }
    return { prev, next }
  }

  const shownVersionOf = (entry: TradeFillWithSeq): TradeFillWithSeq => {
    const key = fillMatchingKey(entry)
    return (key && normalizations.get(key)) || entry
  }

  function applyFills(entries: readonly TradeFillWithSeq[]): FillDelta[] {
    const fresh = bySeq(entries.filter((entry) => entry && entry.seq > highestFill))
    if (fresh.length === 0) return []
    highestFill = fresh[fresh.length - 1].seq
    return fresh.map((entry) => show(shownVersionOf(entry)))
  }

  function applyNormalizations(entries: readonly TradeFillWithSeq[]): FillDelta[] {
    const fresh = bySeq(entries.filter((entry) => entry && entry.seq > highestNormalization))
    if (fresh.length === 0) return []
    highestNormalization = fresh[fresh.length - 1].seq
    const deltas: FillDelta[] = []
    for (const entry of fresh) {
      const key = fillMatchingKey(entry)
      if (key === null) continue
      normalizations.set(key, entry)
      if (fillsById.value.has(key)) deltas.push(show(entry))
    }
    return deltas
  }

  function publish(deltas: FillDelta[]): void {
    lastSeq.value = Math.max(highestFill, highestNormalization, 0)
    if (deltas.length === 0) return
    triggerRef(fillsById)
    triggerRef(snapshotFills)
    lastBatchDeltas.value = deltas
    markFrontendRendered(deltas[deltas.length - 1].next.fill.latency)
  }

  const receiver = (kind: Kind) => (events: readonly (FillEvent | FillNormalizationEvent)[]) => {
    const entries = events.map((event) => event?.fill).filter(Boolean)
    listener.offer(
      entries.map((entry) => ({ kind, entry })),
      () => publish(kind === 'fill' ? applyFills(entries) : applyNormalizations(entries)),
    )
  }

  function applySnapshot(fills: readonly TradeFillWithSeq[], corrections: readonly TradeFillWithSeq[]): void {
    clear()
    const active = new Set(fills.map(fillMatchingKey).filter((key) => key !== null))
    for (const entry of corrections) {
      const key = fillMatchingKey(entry)
      // A correction of a fill the snapshot does not hold has nothing to correct.
      if (key !== null && active.has(key)) normalizations.set(key, entry)
    }
    for (const entry of fills) show(shownVersionOf(entry))
    highestFill = fills.reduce((top, entry) => Math.max(top, entry.seq), -1)
    highestNormalization = corrections.reduce((top, entry) => Math.max(top, entry.seq), -1)
    lastSeq.value = Math.max(highestFill, highestNormalization, 0)
    triggerRef(fillsById)
    triggerRef(snapshotFills)
  }

  async function listenBoth(): Promise<Unlisten> {
    const fills = await listenTradeFillsBatch(receiver('fill'))
    try {
      const corrections = await listenTradeFillNormalizationsBatch(receiver('normalization'))
      return () => {
        fills()
        corrections()
      }
    } catch (error) {
      fills()
      throw error
    }
  }

  function ensureStarted(): Promise<void> {
    return gate.ensure(async (current) => {
      listener.hold()
      const snapshot = await listenThenLoad(current, listener, listenBoth, fetchTradeFillSnapshot)
      if (!snapshot) return
      const waiting = listener.takeHeld()
      applySnapshot(snapshot.fills ?? [], snapshot.normalizationUpdates ?? [])
      const replayed: FillDelta[] = []
      for (const { kind, entry } of bySeq(waiting.map((item) => ({ ...item, seq: item.entry.seq })))) {
        replayed.push(...(kind === 'fill' ? applyFills([entry]) : applyNormalizations([entry])))
      }
      publish(replayed)
    })
  }

  function stop(): void {
    gate.reset()
    listener.release()
    clear()
  }

  const { hydrate, dehydrate } = sessionRestart('TradeFillStore', gate, ensureStarted, stop)

  return { fillsById, snapshotFills, lastSeq, lastBatchDeltas, ensureStarted, stop, hydrate, dehydrate }
})
