// Per-hop latency of the four high-rate streams, read from the marks of each batch's last
// record: the last summary, running statistics and the last hundred samples per stream.
import { defineStore } from 'pinia'
import { reactive, readonly } from 'vue'
import { markFrontendRendered } from '@/events/appEvents'
import { listenTradeFillsBatch, listenTradeMdBatch, listenTradeMdDomBatch, listenTradeOrdersBatch } from '@/events/streamBatches'
import type { PipelineTimestamps } from '@/shared/events.generated'
import { addSample, readLatency, type LatencyStat } from './latencyReading'
import { createStreamStart } from './streamStart'

export const LATENCY_STREAMS = ['md_price', 'md_dom', 'order', 'fill'] as const
export type LatencyStream = (typeof LATENCY_STREAMS)[number]

export const LATENCY_HISTORY_LIMIT = 100

export interface LatencyHistoryEntry {
  ts: number
  total?: number
  emit_to_fe?: number
}

export interface StreamStats {
  total: LatencyStat | null
  emit_to_fe: LatencyStat | null
  history: LatencyHistoryEntry[]
}

type Marks = PipelineTimestamps | null | undefined

const lastOf = <T>(items: readonly T[]): T | undefined => items[items.length - 1]
const lastValue = (batch: Record<string, { latency?: Marks }>): Marks => {
  let last: Marks
  for (const id in batch) last = batch[id]?.latency
  return last
}

const emptyStats = (): Record<LatencyStream, StreamStats> =>
  Object.fromEntries(LATENCY_STREAMS.map((s) => [s, { total: null, emit_to_fe: null, history: [] }])) as unknown as Record<
    LatencyStream,
    StreamStats
  >
const noTexts = (): Record<LatencyStream, string | null> =>
  Object.fromEntries(LATENCY_STREAMS.map((s) => [s, null])) as Record<LatencyStream, string | null>

export const useLatencyMonitorStore = defineStore('latencyMonitor', () => {
  const lastLatency = reactive(noTexts())
  const stats = reactive(emptyStats())

  function record(stream: LatencyStream, marks: Marks): void {
    if (!marks || typeof marks !== 'object') return
    const reading = readLatency(marks)
    const entry = stats[stream]
    entry.total = addSample(entry.total, reading.total)
    entry.emit_to_fe = addSample(entry.emit_to_fe, reading.emitToFe)
    const history = [...entry.history, { ts: Date.now(), total: reading.total, emit_to_fe: reading.emitToFe }]
    entry.history = history.length > LATENCY_HISTORY_LIMIT ? history.slice(-LATENCY_HISTORY_LIMIT) : history
    lastLatency[stream] = reading.summary === '' ? null : reading.summary
    markFrontendRendered(marks)
  }

  const start = createStreamStart(async ({ keep }) => {
    keep(await listenTradeMdBatch((batch) => record('md_price', lastValue(batch))))
    keep(await listenTradeMdDomBatch((batch) => record('md_dom', lastValue(batch))))
    keep(await listenTradeOrdersBatch((orders) => record('order', lastOf(orders)?.order?.order?.latency)))
    keep(await listenTradeFillsBatch((fills) => record('fill', lastOf(fills)?.fill?.fill?.latency)))
  })

  function stop(): void {
    start.stop()
    Object.assign(lastLatency, noTexts())
    Object.assign(stats, emptyStats())
  }

  return {
    lastLatency: readonly(lastLatency),
    stats: readonly(stats),
    ensureStarted: start.ensureStarted,
    stop,
  }
})
