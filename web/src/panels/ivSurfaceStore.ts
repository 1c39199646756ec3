// The implied-volatility surface points received per product kind while the page runs.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export interface SurfacePoint {
  expiry_epoch_ms: number
  strike: number
  [member: string]: unknown
}

export interface IvSurface {
  productKindKey: string
  points: SurfacePoint[]
  receivedAt: number
}

const pointKey = (p: SurfacePoint) => `${p.expiry_epoch_ms}-${p.strike}`

/** Known points first, in place when updated; new points after them, in the order received. */
export function mergeSurfacePoints(known: SurfacePoint[], incoming: SurfacePoint[]): SurfacePoint[] {
  const merged = new Map(known.map((p) => [pointKey(p), p]))
  for (const point of incoming) merged.set(pointKey(point), point)
  return [...merged.values()]
}

export const useIvSurfaceStore = defineStore('ivSurfaceStore', () => {
  const surfaces = ref<Record<string, IvSurface>>({})

  function upsert(surface: { product_kind_key: string; points: SurfacePoint[] }): void {
    const key = surface.product_kind_key
    const known = surfaces.value[key]
    const points = known ? mergeSurfacePoints(known.points, surface.points) : surface.points
    surfaces.value[key] = { productKindKey: key, points, receivedAt: Date.now() }
  }

  return { surfaces, upsert }
})
