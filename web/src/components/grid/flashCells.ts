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

// The flash itself: two seconds from a strong colour back to the element's own look, in the
// theme's flash colours (flashCells.css). The easing applies between each pair of keyframes,
// as a style sheet animation's timing function would.
const FLASH_MS = 2000
const FLASH_EASING = 'cubic-bezier(0.22, 0.61, 0.36, 1)'
const flashKeyframes = (direction: 'up' | 'down', second: number): Keyframe[] => [
  { offset: 0, backgroundColor: `var(--flash-${direction}-start)`, color: `var(--flash-${direction}-text)`, easing: FLASH_EASING },
  { offset: second, backgroundColor: `var(--flash-${direction}-next)`, easing: FLASH_EASING },
  { offset: 1, backgroundColor: 'transparent', color: 'inherit' },
]
const FLASH_KEYFRAMES = { up: flashKeyframes('up', 0.1), down: flashKeyframes('down', 0.3) }

// The flash runs as a script animation kept per element rather than as a class's style sheet
// animation. A busy grid restarts each visible cell's flash many times a second; rewinding the
// kept animation costs the browser no style work, where taking a class off and putting it
// back has it work out the cell's whole style again. Each element keeps one animation per
// direction, so a turn replays the other one rather than building it anew.
interface ElementFlashes {
  showing: 'up' | 'down'
  animations: Partial<Record<'up' | 'down', Animation>>
}
const flashes = new WeakMap<HTMLElement, ElementFlashes>()

function playFlash(element: HTMLElement, direction: 'up' | 'down', ms: number): void {
  const kept = flashes.get(element)
  if (!kept) {
    flashes.set(element, { showing: direction, animations: { [direction]: element.animate(FLASH_KEYFRAMES[direction], ms) } })
    return
  }
  const previous = kept.animations[kept.showing]
  if (kept.showing !== direction) previous?.cancel()
  kept.showing = direction
  const animation = kept.animations[direction]
  if (!animation) {
    kept.animations[direction] = element.animate(FLASH_KEYFRAMES[direction], ms)
    return
  }
  // Rewinds a running or finished flash; one cancelled (by a turn or from elsewhere) plays again.
  animation.currentTime = 0
  if (animation.playState !== 'running') animation.play()
}

export function applyFlashClassWith(
  element: HTMLElement | null | undefined,
  direction: FlashDirection,
  classes: { up: string; down: string },
  ms: number = FLASH_MS,
): void {
  if (!element || direction === null || direction === 'neutral') return
  const [cls, other] = direction === 'up' ? [classes.up, classes.down] : [classes.down, classes.up]
  // Touch the class list only when it changes: any change makes the browser restyle the element.
  if (element.classList.contains(other)) element.classList.remove(other)
  if (!element.classList.contains(cls)) element.classList.add(cls)
  if (typeof element.animate === 'function') playFlash(element, direction, ms)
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

// Held flashes, for grids whose every cell changes many times a second: the flash is a class
// held for its length and then taken off, when the style sheet fades the element back. While
// the class is held nothing animates, so a cell that keeps changing costs the browser no work
// from frame to frame; one page-wide sweep takes the expired classes off.
const HELD_CLASSES = { up: 'flash-held-up', down: 'flash-held-down' }
const HELD_SWEEP_MS = 100
const heldUntil = new Map<HTMLElement, number>()
let heldSweep: ReturnType<typeof setTimeout> | null = null

function sweepHeldFlashes(): void {
  heldSweep = null
  const now = Date.now()
  for (const [element, until] of heldUntil) {
    if (until > now) continue
    element.classList.remove(HELD_CLASSES.up, HELD_CLASSES.down)
    heldUntil.delete(element)
  }
  if (heldUntil.size > 0) heldSweep = setTimeout(sweepHeldFlashes, HELD_SWEEP_MS)
}

/** Shows the direction's flash on the element for `ms` from now (a flash already held takes the new direction and length). */
export function holdFlash(element: HTMLElement | null | undefined, direction: FlashDirection, ms: number = FLASH_MS): void {
  if (!element || (direction !== 'up' && direction !== 'down')) return
  const [cls, other] = direction === 'up' ? [HELD_CLASSES.up, HELD_CLASSES.down] : [HELD_CLASSES.down, HELD_CLASSES.up]
  if (element.classList.contains(other)) element.classList.remove(other)
  if (!element.classList.contains(cls)) element.classList.add(cls)
  heldUntil.set(element, Date.now() + ms)
  heldSweep ??= setTimeout(sweepHeldFlashes, HELD_SWEEP_MS)
}
