// Position changes waiting for the grid: while the trader scrolls they only gather, the newest
// per row; 120 ms after the last scroll movement they become rows in one go.
import type { TraderAccountPosition } from '@/shared/events.generated'
import type { PositionDelta } from '@/stores/traderPositions'
import { positionRowId } from './positionRowState'

export const SCROLL_SETTLE_MS = 120

export class PositionChanges {
  /** Row id → the newest position, or null when it was removed. */
  private readonly waiting = new Map<string, TraderAccountPosition | null>()
  private scrollTimer: ReturnType<typeof setTimeout> | null = null

  constructor(private readonly apply: (changes: ReadonlyMap<string, TraderAccountPosition | null>) => void) {}

  add(deltas: readonly PositionDelta[]): void {
    for (const { prev, next } of deltas) {
      if (next) this.waiting.set(positionRowId(next), next)
      else if (prev) this.waiting.set(positionRowId(prev), null)
    }
    if (this.scrollTimer === null) this.flush()
  }

  /** A scroll movement: hold the changes until the scrolling settles. */
  scrolled(): void {
    if (this.scrollTimer !== null) clearTimeout(this.scrollTimer)
    this.scrollTimer = setTimeout(() => {
      this.scrollTimer = null
      this.flush()
    }, SCROLL_SETTLE_MS)
  }

  dispose(): void {
    if (this.scrollTimer !== null) clearTimeout(this.scrollTimer)
    this.scrollTimer = null
    this.waiting.clear()
  }

  private flush(): void {
    if (this.waiting.size === 0) return
    const changes = new Map(this.waiting)
    this.waiting.clear()
    this.apply(changes)
  }
}
