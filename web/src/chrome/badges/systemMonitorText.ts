// The system monitor's lines as catalogue texts: machine and program load, and the latency of
// each stream. Kept apart from the component so the wording is checked without a page.
import type { DeepReadonly } from 'vue'
import type { Stats } from '@/shared/events.generated'
import { statFigures, type LatencyStat } from '@/stores/latencyReading'
import { LATENCY_STREAMS, type LatencyStream, type StreamStats } from '@/stores/latencyMonitor'
import type { CatalogueText } from './connectionBadge'

export const STATS_POLL_MS = 2000

export const STREAM_LABEL_KEYS: Record<LatencyStream, string> = {
  md_price: 'systemMonitor.stream.mdPrice',
  md_dom: 'systemMonitor.stream.mdDom',
  order: 'systemMonitor.stream.orders',
  fill: 'systemMonitor.stream.fills',
}

/** "12.3% CPU • 8000MB / 16000MB (50.0%)"; the load line puts the machine's and the program's side by side. */
export const usageText = (stats: Stats): CatalogueText => ({
  key: 'systemMonitor.usage',
  values: {
    cpu: stats.cpu.toFixed(1),
    used: stats.memory_used,
    total: stats.memory_total,
    percent: stats.memory_percent.toFixed(1),
  },
})

/** "n/a" without samples, else the rounded mean, minimum, maximum and last sample. */
export function statText(stat: Readonly<LatencyStat> | null): CatalogueText {
  const figures = statFigures(stat)
  return figures ? { key: 'systemMonitor.stat', values: figures } : { key: 'systemMonitor.noSamples' }
}

export interface StreamLatencyView {
  stream: LatencyStream
  label: CatalogueText
  /** The last summary, or null before the stream's first record. */
  last: string | null
  total: CatalogueText
  emitToFe: CatalogueText
  hasTotal: boolean
  samples: number
}

export function streamViews(
  lastLatency: Readonly<Record<LatencyStream, string | null>>,
  stats: DeepReadonly<Record<LatencyStream, StreamStats>>,
): StreamLatencyView[] {
  return LATENCY_STREAMS.map((stream) => ({
    stream,
    label: { key: STREAM_LABEL_KEYS[stream] },
    last: lastLatency[stream],
    total: statText(stats[stream].total),
    emitToFe: statText(stats[stream].emit_to_fe),
    hasTotal: stats[stream].total !== null,
    samples: stats[stream].history.length,
  }))
}
