// The TWAP schedule of the ticket: its thirteen members with their defaults and input rules,
// the check that keeps Buy and Sell disabled while the schedule cannot run, and its wire form.
import type { TwapOrderParams } from '@/shared/events.generated'

export interface TwapSchedule {
  totalTimeSeconds: number
  sliceTimeSeconds: number
  orderSizeVariationPercent: number
  fakFill: boolean
  initialOffset: number
  sliceTimeVariationPercent: number
  algoType: number
  fakRetryTime: number
  lastSliceRetryTime: number
  fakOffset: number
  softRejectLimit: number
  rejectWaitTimeSeconds: number
  timeExtensionPercent: number
}

/** The schedule as the ticket holds it: any member may be empty (it then takes its default). */
export type TwapDraft = { [K in keyof TwapSchedule]?: TwapSchedule[K] | null }

interface NumberRule {
  min: number
  max?: number
  integer?: boolean
}

export interface TwapField {
  member: keyof TwapSchedule
  wire: keyof TwapOrderParams
  labelKey: string
  defaultValue: number | boolean
  /** Absent for the switch. */
  rule?: NumberRule
}

const field = (member: keyof TwapSchedule, wire: keyof TwapOrderParams, defaultValue: number | boolean, rule?: NumberRule): TwapField => ({
  member,
  wire,
  labelKey: `orderEntry.twap.${member}`,
  defaultValue,
  rule,
})

const atLeastOne: NumberRule = { min: 1 }
const percent: NumberRule = { min: 0, max: 100 }
const count: NumberRule = { min: 0, integer: true }

/** In display order. */
export const TWAP_FIELDS: readonly TwapField[] = [
  field('totalTimeSeconds', 'total_time_seconds', 1800, atLeastOne),
  field('sliceTimeSeconds', 'slice_time_seconds', 120, atLeastOne),
  field('orderSizeVariationPercent', 'order_size_variation_percent', 30, percent),
  field('fakFill', 'fak_fill', true),
  field('initialOffset', 'initial_offset', 1, count),
  field('sliceTimeVariationPercent', 'slice_time_variation_percent', 10, percent),
  field('algoType', 'algo_type', 0, count),
  field('fakRetryTime', 'fak_retry_time', 1, count),
  field('lastSliceRetryTime', 'last_slice_retry_time', 0, count),
  field('fakOffset', 'fak_offset', 1, count),
  field('softRejectLimit', 'soft_reject_limit', 1, count),
  field('rejectWaitTimeSeconds', 'reject_wait_time_seconds', 5, { min: 0 }),
  field('timeExtensionPercent', 'time_extension_percent', 30, percent),
]

/** The algo type whose fill-and-kill children need their own retry settings. */
export const FAK_ALGO_TYPE = 1

const isEmpty = (value: unknown) => value === undefined || value === null

/** Every member filled: the draft's own value, else the default. */
export function withTwapDefaults(draft: TwapDraft | null | undefined): TwapSchedule {
  const schedule = {} as Record<keyof TwapSchedule, number | boolean>
  for (const f of TWAP_FIELDS) {
    const value = draft?.[f.member]
    schedule[f.member] = isEmpty(value) ? f.defaultValue : (value as number | boolean)
  }
  return schedule as unknown as TwapSchedule
}

function withinRule(value: unknown, rule: NumberRule | undefined): boolean {
  if (!rule) return typeof value === 'boolean'
  if (typeof value !== 'number' || !Number.isFinite(value)) return false
  if (rule.integer && !Number.isInteger(value)) return false
  return value >= rule.min && (rule.max === undefined || value <= rule.max)
}

export type TwapProblem = 'singleLot' | 'invalid'

function scheduleRunnable(s: TwapSchedule, qty: number): boolean {
  if (!(qty > 0) || !(s.totalTimeSeconds > 0) || !(s.sliceTimeSeconds > 0)) return false
  const slices = s.totalTimeSeconds / s.sliceTimeSeconds
  if (qty === 1 ? slices !== 1 : !Number.isInteger(slices) || slices < 2) return false
  if (!((qty / slices) * (1 - s.orderSizeVariationPercent / 100) > 0)) return false
  if (s.algoType !== FAK_ALGO_TYPE) return true
  return (
    s.fakRetryTime > 0 &&
    s.lastSliceRetryTime >= 0 &&
    s.fakOffset >= 0 &&
    s.softRejectLimit > 0 &&
    s.rejectWaitTimeSeconds > 0 &&
    s.timeExtensionPercent >= 0
  )
}

/** Why the schedule cannot be sent for `qty` lots, or null when it can. */
export function checkTwapSchedule(draft: TwapDraft | null | undefined, qty: number | null | undefined): TwapProblem | null {
  const schedule = withTwapDefaults(draft)
  const filledOk = TWAP_FIELDS.every((f) => isEmpty(draft?.[f.member]) || withinRule(draft?.[f.member], f.rule))
  if (filledOk && typeof qty === 'number' && scheduleRunnable(schedule, qty)) return null
  if (qty === 1 && schedule.totalTimeSeconds !== schedule.sliceTimeSeconds) return 'singleLot'
  return 'invalid'
}

export const TWAP_PROBLEM_KEYS: Readonly<Record<TwapProblem, string>> = {
  singleLot: 'orderEntry.twap.validation.singleLotSingleSlice',
  invalid: 'orderEntry.twap.validation.invalidParams',
}

export function toTwapOrderParams(draft: TwapDraft | null | undefined): TwapOrderParams {
  const schedule = withTwapDefaults(draft)
  return Object.fromEntries(TWAP_FIELDS.map((f) => [f.wire, schedule[f.member]])) as unknown as TwapOrderParams
}

/** The algo-type choices: the product metadata's "twap_algo_type" codes sorted, else only 0. */
export function twapAlgoTypeOptions(mapping: Record<string, string> | null | undefined): { value: number; label: string }[] {
  const codes = Object.keys(mapping ?? {})
    .map((code) => ({ code, value: Number(code) }))
    .filter(({ value }) => Number.isInteger(value) && value >= 0)
    .sort((a, b) => a.value - b.value)
  if (codes.length === 0) return [{ value: 0, label: '0' }]
  return codes.map(({ code, value }) => ({ value, label: mapping?.[code]?.trim() || String(value) }))
}
