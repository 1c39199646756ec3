// The volatility-surface panel's model apart from the screen: the family keys it subscribes,
// its recent choices, the range filters that follow the data until moved, the table's rows and
// texts, and the grid the 3-D chart draws (gaps for implausible volatilities, light smoothing).
import type { MarketDataSurfaceSubItemDto } from '@/api/types'
import { surfacePointId, type SurfacePoint } from '@/panels/ivSurfaceStore'
import { KEY_SEPARATOR } from '@/stores/productCatalogue'

export type Range = [number, number]
export const DAY_MS = 86_400_000
export const MAX_RECENT = 3

/** The subscription item of a product-kind key; null with fewer than three parts or another kind. */
export function surfaceItem(key: string | null | undefined): MarketDataSurfaceSubItemDto | null {
  const parts = (key ?? '').split(KEY_SEPARATOR)
  if (parts.length < 3) return null
  const [exchange, product, optionKind] = parts
  return optionKind === 'call' || optionKind === 'put' ? { exchange, product, optionKind } : null
}

export const pushRecent = (recent: readonly string[], key: string): string[] => [key, ...recent.filter((k) => k !== key)].slice(0, MAX_RECENT)

/** The smallest and largest strike and expiry of the points, or null without points. */
export function availableRanges(points: readonly SurfacePoint[]): { strike: Range; expiry: Range } | null {
  if (points.length === 0) return null
  let [s0, s1, e0, e1] = [Infinity, -Infinity, Infinity, -Infinity]
  for (const p of points) {
    s0 = Math.min(s0, p.strike)
    s1 = Math.max(s1, p.strike)
    e0 = Math.min(e0, p.expiry_epoch_ms)
    e1 = Math.max(e1, p.expiry_epoch_ms)
  }
  return { strike: [s0, s1], expiry: [e0, e1] }
}

export interface RangeFilter {
  /** True until the trader moves the slider, and again after a reset. */
  following: boolean
  range: Range | null
}

export const followingFilter = (): RangeFilter => ({ following: true, range: null })

/** The filter once the available range changed: a following filter takes it whole, a moved one is narrowed into it. */
export function fitFilter(filter: RangeFilter, available: Range | null): RangeFilter {
  if (!available) return { ...filter, range: filter.following ? null : filter.range }
  if (filter.following || !filter.range) return { following: filter.following, range: [...available] }
  const [lo, hi] = filter.range
  const clamp = (v: number) => Math.min(available[1], Math.max(available[0], v))
  return { following: false, range: [clamp(lo), clamp(hi)] }
}

export type SurfaceRow = SurfacePoint & { id: string }

const within = (value: number, range: Range | null) => range === null || (value >= range[0] && value <= range[1])

/** The points inside both ranges (bounds included), by expiry, then strike. */
export function surfaceRows(points: readonly SurfacePoint[], strike: Range | null, expiry: Range | null): SurfaceRow[] {
  return points
    .filter((p) => within(p.strike, strike) && within(p.expiry_epoch_ms, expiry))
    .map((p) => ({ ...p, id: surfacePointId(p) }))
    .sort((a, b) => a.expiry_epoch_ms - b.expiry_epoch_ms || a.strike - b.strike)
}

export const formatUtcDate = (ms: number): string => (Number.isFinite(ms) ? new Date(ms).toISOString().slice(0, 10) : '')
export const formatStrike = (strike: number): string => (Number.isFinite(strike) ? strike.toFixed(4) : '')
export const formatIvPercent = (iv: number): string => (Number.isFinite(iv) ? `${(iv * 100).toFixed(2)}%` : '')
export const formatAge = (lastUpdateMs: number | undefined, nowMs: number): string =>
  typeof lastUpdateMs === 'number' && Number.isFinite(lastUpdateMs) ? `${Math.max(0, nowMs - lastUpdateMs)} ms` : ''

const MIN_PLAUSIBLE_IV = 0.0001
const MAX_PLAUSIBLE_IV = 10
const CENTRE_WEIGHT = 0.7

export type Cells = (number | null)[][]

export interface SurfaceGrid {
  expiries: number[]
  strikes: number[]
  /** values[expiry index][strike index]; null is a gap. */
  values: Cells
}

const drawable = (p: SurfacePoint) => Number.isFinite(p.iv) && p.iv > 0 && Number.isFinite(p.strike) && Number.isFinite(p.expiry_epoch_ms)
const distinctSorted = (values: number[]) => [...new Set(values)].sort((a, b) => a - b)

export function surfaceGrid(rows: readonly SurfacePoint[]): SurfaceGrid {
  const kept = rows.filter(drawable)
  const expiries = distinctSorted(kept.map((p) => p.expiry_epoch_ms).filter((e) => e > 0))
  const strikes = distinctSorted(kept.map((p) => p.strike))
  const values: Cells = expiries.map(() => strikes.map(() => null))
  const expiryAt = new Map(expiries.map((e, i) => [e, i]))
  const strikeAt = new Map(strikes.map((s, i) => [s, i]))
  for (const p of kept) {
    const e = expiryAt.get(p.expiry_epoch_ms)
    if (e === undefined || p.iv <= MIN_PLAUSIBLE_IV || p.iv >= MAX_PLAUSIBLE_IV) continue
    values[e][strikeAt.get(p.strike)!] = p.iv
  }
  return { expiries, strikes, values }
}

/** Each inner cell with a value moves 30 % towards the mean of its valued direct neighbours. */
export function smoothCells(values: Cells): Cells {
  return values.map((row, e) =>
    row.map((value, s) => {
      const inner = e > 0 && s > 0 && e < values.length - 1 && s < row.length - 1
      if (value === null || !inner) return value
      const around = [values[e - 1][s], values[e + 1][s], row[s - 1], row[s + 1]].filter((v): v is number => v !== null)
      if (around.length === 0) return value
      return CENTRE_WEIGHT * value + (1 - CENTRE_WEIGHT) * (around.reduce((a, b) => a + b, 0) / around.length)
    }),
  )
}

export type SurfacePlot =
  | { kind: 'surface'; grid: SurfaceGrid }
  | { kind: 'markers'; points: SurfacePoint[]; joined: boolean }
  | { kind: 'empty' }

/** A surface with two strikes, two expiries and two values at least; else markers; else nothing. */
export function surfacePlot(rows: readonly SurfacePoint[]): SurfacePlot {
  const grid = surfaceGrid(rows)
  const valued = grid.values.flat().filter((v) => v !== null).length
  if (grid.strikes.length >= 2 && grid.expiries.length >= 2 && valued >= 2) return { kind: 'surface', grid: { ...grid, values: smoothCells(grid.values) } }
  const points = rows
    .filter((p) => drawable(p) && p.expiry_epoch_ms > 0)
    .sort((a, b) => a.expiry_epoch_ms - b.expiry_epoch_ms || a.strike - b.strike)
  if (points.length === 0) return { kind: 'empty' }
  return { kind: 'markers', points, joined: grid.strikes.length === 1 || grid.expiries.length === 1 }
}
