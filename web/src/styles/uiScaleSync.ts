// Re-points the size variables of component-kit controls that were drawn before a scale
// change (or in an overlay layer) and kept stale inline values.
import { nextTick, onBeforeUnmount, onMounted } from 'vue'

type Size = 'tiny' | 'small' | 'medium' | 'large'
const SIZES: readonly Size[] = ['tiny', 'small', 'medium', 'large']
const FONT_STEP: Record<Size, string> = { tiny: 'xs', small: 'sm', medium: 'md', large: 'lg' }

const INSTRUMENT_MENU = '.instrument-tree-select__menu'
const TARGETS = [
  '.n-base-selection',
  '.n-base-select-menu',
  '.n-dropdown-menu',
  '.n-input',
  '.n-input-number',
  '.n-tree',
  '.n-tree-select-menu',
  '.n-switch',
  INSTRUMENT_MENU,
  '.n-button[size]',
  '.n-button[data-size]',
].join(',')
/** Panels and layouts whose insertion is worth one pass over what they hold. */
const PANEL_ROOTS = [
  '.dv-dockview',
  '.quick-ticket-panel',
  '.settings-panel',
  '.watchlist-panel',
  '.depth-panel',
  '.horizontal-depth-panel',
  '.option-chain-panel',
  '.options-payoff-panel',
  '.positions-panel',
  '.trades-panel',
].join(',')
const SCAN_LIMIT = 80

const v = (token: string) => `var(${token})`
const fieldFont = (size: Size) => v(`--app-field-font-size-${FONT_STEP[size]}`)
const appFont = (size: Size) => v(`--app-font-size-${FONT_STEP[size]}`)
const controlHeight = (size: Size) => v(`--app-control-height-${size}`)

const asSize = (value: string | null | undefined): Size | null =>
  value && (SIZES as readonly string[]).includes(value) ? (value as Size) : null

function explicitSize(el: Element): Size | null {
  const holder = el.closest('[size],[data-size]')
  return holder ? asSize(holder.getAttribute('size')) ?? asSize(holder.getAttribute('data-size')) : null
}

function impliedSize(el: HTMLElement): Size | null {
  const inline = el.getAttribute('style') ?? ''
  if (/field-font-size-xs|control-height-tiny/.test(inline)) return 'tiny'
  if (/field-font-size-sm|control-height-small|switch-rail-height-small/.test(inline)) return 'small'
  if (/field-font-size-lg|control-height-large|switch-rail-height-large/.test(inline)) return 'large'
  if (/-md\)|medium/.test(inline)) return 'medium'
  return null
}

function classSize(el: Element): Size | null {
  for (let node: Element | null = el; node; node = node.parentElement) {
    const names = typeof node.className === 'string' ? node.className : ''
    for (const size of ['tiny', 'small', 'large', 'medium'] as const) {
      if (new RegExp(`(^|[-_\\s])${size}([-_\\s]|$)`).test(names)) return size
    }
  }
  return null
}

/** The size a control is drawn at, by the first rule that applies. */
export function resolveControlSize(el: HTMLElement): Size {
  const explicit = explicitSize(el)
  if (explicit) return explicit
  if (el.matches('.n-input-number')) {
    const inner = el.querySelector<HTMLElement>('.n-input')
    const innerSize = inner && (explicitSize(inner) ?? impliedSize(inner) ?? classSize(inner))
    if (innerSize) return innerSize
  }
  return impliedSize(el) ?? (el.closest(INSTRUMENT_MENU) ? 'small' : null) ?? classSize(el) ?? 'medium'
}

function write(el: HTMLElement, variable: string, value: string): void {
  if (el.style.getPropertyValue(variable).trim() !== value) el.style.setProperty(variable, value)
}

function writeFieldSize(el: HTMLElement, size: Size): void {
  write(el, '--n-font-size', fieldFont(size))
  write(el, '--n-height', controlHeight(size))
}

function syncButton(el: HTMLElement, size: Size): void {
  write(el, '--n-font-size', appFont(size))
  write(el, '--n-height', controlHeight(size))
  write(el, '--n-icon-size', v(size === 'tiny' ? '--app-icon-size-md' : '--app-icon-size-lg'))
}

function syncTreeFont(el: HTMLElement, size: Size): void {
  write(el, '--n-font-size', fieldFont(size))
  for (const text of el.querySelectorAll<HTMLElement>('.n-tree-node-content__text')) {
    if (text.style.fontSize !== fieldFont(size)) text.style.fontSize = fieldFont(size)
  }
}

function syncTarget(el: HTMLElement): void {
  const size = resolveControlSize(el)
  if (el.matches('.n-base-selection')) {
    writeFieldSize(el, size)
    write(el, '--n-arrow-size', v('--app-field-icon-size'))
    write(el, '--n-clear-size', v('--app-field-icon-size'))
    for (const tag of el.querySelectorAll<HTMLElement>('.n-tag')) {
      writeFieldSize(tag, size)
      write(tag, '--n-close-icon-size', v('--app-icon-size-md'))
    }
  } else if (el.matches('.n-base-select-menu')) {
    write(el, '--n-option-font-size', fieldFont(size))
    write(el, '--n-option-height', controlHeight(size))
    write(el, '--n-loading-size', v('--app-field-icon-size'))
  } else if (el.matches('.n-dropdown-menu')) {
    write(el, '--n-font-size', fieldFont(size))
    write(el, '--n-option-height', controlHeight(size))
    write(el, '--n-option-icon-size', v('--app-field-icon-size'))
  } else if (el.matches('.n-input-number')) {
    writeFieldSize(el, size)
    for (const button of el.querySelectorAll<HTMLElement>('.n-button')) syncButton(button, size)
  } else if (el.matches('.n-input')) {
    writeFieldSize(el, size)
  } else if (el.matches(`.n-tree, .n-tree-select-menu, ${INSTRUMENT_MENU}`)) {
    syncTreeFont(el, size)
  } else if (el.matches('.n-switch')) {
    const s = size === 'tiny' ? 'small' : size
    for (const part of ['button-height', 'button-width', 'button-width-pressed', 'rail-height', 'rail-width']) {
      write(el, `--n-${part}`, v(`--app-switch-${part}-${s}`))
    }
  } else if (el.matches('.n-button')) {
    syncButton(el, size)
  }
}

/** Re-points every kit control inside root (root included). */
export function syncUiScaleVariables(root: ParentNode = document): void {
  if (root instanceof HTMLElement && root.matches(TARGETS)) syncTarget(root)
  for (const el of root.querySelectorAll<HTMLElement>(TARGETS)) syncTarget(el)
}

/** Targets nested in an added element, breadth first over at most 80 elements, not below a target. */
function nestedTargets(el: Element): Element[] {
  const found: Element[] = []
  const queue = [...el.children]
  for (let scanned = 0; queue.length > 0 && scanned < SCAN_LIMIT; scanned++) {
    const next = queue.shift()!
    if (next.matches(TARGETS)) found.push(next)
    else queue.push(...next.children)
  }
  return found
}

/** What one observed change asks to be synchronised. */
export function rootsForMutation(record: MutationRecord): Element[] {
  const roots: Element[] = []
  const parentTarget = record.target instanceof Element ? record.target.closest(TARGETS) : null
  if (parentTarget) roots.push(parentTarget)
  for (const node of record.addedNodes) {
    if (!(node instanceof Element)) continue
    const enclosing = node.closest(TARGETS)
    if (enclosing) roots.push(enclosing)
    else if (node.matches(PANEL_ROOTS)) roots.push(node)
    else roots.push(...nestedTargets(node))
  }
  return roots
}

export interface FrameSource {
  request(callback: () => void): void
}

const animationFrames: FrameSource = {
  request: (cb) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => cb()) : setTimeout(cb, 0)),
}

/**
 * Batches roots into one pass on the next frame and one follow-up pass on the frame after,
 * since overlay menus may write their own variables just after being inserted.
 */
export function createUiScaleSyncScheduler(frames: FrameSource = animationFrames) {
  let pending: Set<ParentNode> | null = null
  let followUp: Set<ParentNode> | null = null
  let cancelled = false
  const run = (roots: Set<ParentNode>) => {
    for (const root of roots) if (root === document || (root as Node).isConnected) syncUiScaleVariables(root)
  }
  return {
    schedule(roots: Iterable<ParentNode>) {
      if (cancelled) return
      if (pending) {
        for (const root of roots) pending.add(root)
        return
      }
      pending = new Set(roots)
      frames.request(() => {
        if (cancelled || !pending) return
        const batch = pending
        pending = null
        run(batch)
        if (followUp) {
          for (const root of batch) followUp.add(root)
          return
        }
        followUp = batch
        frames.request(() => {
          const again = followUp
          followUp = null
          if (!cancelled && again) run(again)
        })
      })
    },
    cancel() {
      cancelled = true
      pending = null
      followUp = null
    },
  }
}

/** Keeps kit controls in step with the scale for as long as the calling component lives. */
export function useUiScaleSync() {
  const scheduler = createUiScaleSyncScheduler()
  let observer: MutationObserver | null = null
  const syncAll = () => scheduler.schedule([document])
  onMounted(() => {
    syncAll()
    void nextTick(syncAll)
    observer = new MutationObserver((records) => scheduler.schedule(records.flatMap(rootsForMutation)))
    observer.observe(document.body, { childList: true, subtree: true })
  })
  onBeforeUnmount(() => {
    scheduler.cancel()
    observer?.disconnect()
  })
  return { syncAll }
}
