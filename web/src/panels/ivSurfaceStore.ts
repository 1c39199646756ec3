// The implied-volatility surface points received per product kind while the page runs. A
// surface holds thousands of points that are only ever replaced whole, so the store is
// observed per surface, never point by point.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'

/** One point of a surface as the desktop program sends it. */
export interface SurfacePoint {
  expiry_epoch_ms: number
  strike: number
  iv: number
  source?: string
  bid_ask_width?: number | null
  last_update_ms?: number
  warning_flags?: number
}

export interface IvSurface {
  productKindKey: string
  points: SurfacePoint[]
  receivedAt: number
}

export const surfacePointId = (p: Pick<SurfacePoint, 'expiry_epoch_ms' | 'strike'>) => `${p.expiry_epoch_ms}-${p.strike}`

/** Known points first, in place when updated; new points after them, in the order received. */
export function mergeSurfacePoints(known: SurfacePoint[], incoming: SurfacePoint[]): SurfacePoint[] {
  const merged = new Map(known.map((p) => [surfacePointId(p), p]))
  for (const point of incoming) merged.set(surfacePointId(point), point)
  return [...merged.values()]
}

export const useIvSurfaceStore = defineStore('ivSurfaceStore', () => {
  const surfaces = shallowRef<Readonly<Record<string, IvSurface>>>({})

  function upsert(surface: { product_kind_key: string; points: SurfacePoint[] }): void {
    const key = surface.product_kind_key
    if (typeof key !== 'string' || !Array.isArray(surface.points)) return
    const known = surfaces.value[key]
    const points = known ? mergeSurfacePoints(known.points, surface.points) : surface.points
    surfaces.value = { ...surfaces.value, [key]: { productKindKey: key, points, receivedAt: Date.now() } }
  }

  return { surfaces, upsert }
})
