// How a record's latency marks read as per-hop timings, and how the timings of one stream add
// up. Pure: the latency monitor keeps the numbers, the system monitor words them.
import type { PipelineTimestamps } from '@/shared/events.generated'

type Mark = keyof PipelineTimestamps

/** Each hop's label and the two marks it lies between, in the order the summary lists them. */
const HOPS: readonly (readonly [string, Mark, Mark])[] = [
  ['ws→nats', 'zelk_received_ms', 'sent_to_nats_ms'],
  ['nats→be', 'sent_to_nats_ms', 'backend_received_ms'],
  ['be emit', 'backend_received_ms', 'backend_emitted_ms'],
  ['emit→fe', 'backend_emitted_ms', 'frontend_received_ms'],
  ['fe→render', 'frontend_received_ms', 'frontend_rendered_ms'],
]

/** The latest mark the total runs to: the first of these that the record carries. */
const TOTAL_ENDS: readonly Mark[] = ['frontend_rendered_ms', 'frontend_received_ms', 'backend_emitted_ms', 'backend_received_ms', 'sent_to_nats_ms']

export interface LatencyReading {
  /** The present hops and the total, e.g. "ws→nats 3ms · … · total 9ms"; '' when none is present. */
  summary: string
  total?: number
  emitToFe?: number
}

export interface LatencyStat {
  count: number
  total: number
  min: number
  max: number
  last: number
}

const wholeMs = (marks: PipelineTimestamps, mark: Mark): number | undefined => {
  const value = marks[mark]
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : undefined
}

const span = (marks: PipelineTimestamps, from: Mark, to: Mark): number | undefined => {
  const start = wholeMs(marks, from)
  const end = wholeMs(marks, to)
  return start === undefined || end === undefined ? undefined : end - start
}

export function readLatency(marks: PipelineTimestamps): LatencyReading {
  const parts: string[] = []
  for (const [label, from, to] of HOPS) {
    const value = span(marks, from, to)
    if (value !== undefined) parts.push(`${label} ${value}ms`)
  }
  const end = TOTAL_ENDS.find((mark) => wholeMs(marks, mark) !== undefined)
  const total = end === undefined ? undefined : span(marks, 'zelk_received_ms', end)
  if (total !== undefined) parts.push(`total ${total}ms`)
  return { summary: parts.join(' · '), total, emitToFe: span(marks, 'backend_emitted_ms', 'frontend_received_ms') }
}

/** The statistic with one more sample; an absent sample leaves it as it was. */
export function addSample(stat: LatencyStat | null, sample: number | undefined): LatencyStat | null {
  if (sample === undefined) return stat
  if (!stat) return { count: 1, total: sample, min: sample, max: sample, last: sample }
  return {
    count: stat.count + 1,
    total: stat.total + sample,
    min: Math.min(stat.min, sample),
    max: Math.max(stat.max, sample),
    last: sample,
  }
}

/** The rounded figures a statistic is shown with, or null without samples. */
export function statFigures(stat: Readonly<LatencyStat> | null): { avg: number; min: number; max: number; last: number } | null {
  if (!stat || stat.count === 0) return null
  return { avg: Math.round(stat.total / stat.count), min: Math.round(stat.min), max: Math.round(stat.max), last: Math.round(stat.last) }
}
