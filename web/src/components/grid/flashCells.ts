// Flash cells: a value that rises or falls colours its cell for a moment. One page-wide
// cache remembers the last value per cell, bounded so long sessions do not grow it forever.

export type FlashDirection = 'up' | 'down' | 'neutral' | null

export const MAX_FLASH_CACHE_ENTRIES = 5000

// A Map iterates in insertion order; re-inserting on every update keeps the oldest first.
const lastValues = new Map<string, number>()

function remember(key: string, value: number): void {
  lastValues.delete(key)
  lastValues.set(key, value)
  while (lastValues.size > MAX_FLASH_CACHE_ENTRIES) lastValues.delete(lastValues.keys().next().value as string)
}

export function computeFlashDirection(key: string, raw: unknown): FlashDirection {
  const value = raw === null || raw === undefined ? 0 : Number(raw)
  if (!Number.isFinite(value)) return 'neutral'
  const previous = lastValues.get(key)
  remember(key, value)
  if (previous === undefined) return null
  return value > previous ? 'up' : value < previous ? 'down' : 'neutral'
}

export function resetFlashCache(): void {
  lastValues.clear()
}

export function getFlashCacheSize(): number {
  return lastValues.size
}

// Cells whose running flash starts again get their class back on the next display frame:
// the frame in between works out their style without it, which restarts the animation
// without forcing a layout per cell (or even one per update) on a busy grid.
const restarts = new Map<HTMLElement, string>()
const nextFrame = (callback: () => void) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(callback) : setTimeout(callback, 16)

function flushRestarts(): void {
  for (const [element, cls] of restarts) element.classList.add(cls)
  restarts.clear()
}

export function applyFlashClassWith(
  element: HTMLElement | null | undefined,
  direction: FlashDirection,
  classes: { up: string; down: string },
): void {
  if (!element || direction === null || direction === 'neutral') return
  const cls = direction === 'up' ? classes.up : classes.down
  const running = element.classList.contains(cls)
  element.classList.remove(classes.up, classes.down)
  restarts.delete(element)
  if (!running) {
    // A new animation name starts its animation without help.
    element.classList.add(cls)
    return
  }
  if (restarts.size === 0) nextFrame(flushRestarts)
  restarts.set(element, cls)
}

/** The value exactly as received; nothing for an absent or empty value. */
export function formatFlashValue(raw: unknown): string {
  return raw === null || raw === undefined || raw === '' ? '' : String(raw)
}

export function applyFlashToElement({
  key,
  element,
  value,
  upClass = 'flash-up',
  downClass = 'flash-down',
}: {
  key: string
  element: HTMLElement | null | undefined
  value: unknown
  upClass?: string
  downClass?: string
}): { formatted: string; direction: FlashDirection } {
  const direction = computeFlashDirection(key, value)
  applyFlashClassWith(element, direction, { up: upClass, down: downClass })
  return { formatted: formatFlashValue(value), direction }
}
