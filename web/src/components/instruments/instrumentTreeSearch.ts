// The search behind an instrument picker: typed text filters the local tree at once and, from
// the second character, merges in the desktop's ranked search after a short pause. Sequence
// numbers drop answers to older text, nothing is searched while an input method composes,
// and a product expanded for its contracts stays open until they arrive.
import { nextTick, shallowRef, type Ref } from 'vue'
import type { ContractSearchItemDto } from '@/shared/events.generated'
import { KEY_SEPARATOR, type InstrumentTreeNode } from '@/stores/productCatalogue'
import { STRATEGY_EXCHANGE } from './instrumentLabels'
import {
  collectSearchExpandedKeys,
  filterLocalTreeOptions,
  keysWithProductExpanded,
  mergeSearchTreeOptions,
  normalizeSearchPattern,
  toSearchTreeOptions,
  type InstrumentKey,
} from './instrumentTree'

export const SEARCH_DEBOUNCE_MS = 180
export const REMOTE_SEARCH_LIMIT = 100
/** The instrument picker's name in its log lines. */
export const INSTRUMENT_SELECT_LOG_LABEL = 'InstrumentSelect'
const REMOTE_FROM_CHARACTERS = 2

/** Text boxes under a picker take product codes as typed: no correction, no capitals. */
const INPUT_ATTRIBUTES: Record<string, string> = {
  autocomplete: 'off',
  autocapitalize: 'none',
  autocorrect: 'off',
  spellcheck: 'false',
}

export interface InstrumentTreeSearchOptions {
  open: () => boolean
  baseTree: () => readonly InstrumentTreeNode[]
  search: (query: string, options: { limit: number }) => Promise<readonly Pick<ContractSearchItemDto, 'contract_id' | 'product_code'>[]>
  ensureContracts: (productKey: string) => Promise<void>
  formatExchangeLabel: (exchange: string) => string
  logLabel: string
  /** Keeps the menu open once a guarded product's contracts arrived. */
  forceOpen?: () => void
  canLoadContracts?: (key: string) => boolean
  debounceMs?: number
}

export interface ExpandMeta {
  action?: 'expand' | 'collapse' | 'filter' | string
}

export interface InstrumentTreeSearch {
  displayedTree: Ref<readonly InstrumentTreeNode[]>
  expandedKeys: Ref<InstrumentKey[]>
  loading: Ref<boolean>
  syncWithBaseTree(): void
  reset(): void
  onSourceTreeChanged(): void
  onExpandedKeys(keys: InstrumentKey[], meta?: ExpandMeta): void
  attach(root: HTMLElement): void
  dispose(): void
  hasPendingProductLoad(): boolean
  nodeFilter(): boolean
}

/** Product keys may load contracts; the STRATEGY branch never does. */
const defaultCanLoadContracts = (key: string) => key !== STRATEGY_EXCHANGE && !key.startsWith(STRATEGY_EXCHANGE + KEY_SEPARATOR)

export function createOwnedInstrumentTreeSearch(options: InstrumentTreeSearchOptions): InstrumentTreeSearch {
  const debounceMs = options.debounceMs ?? SEARCH_DEBOUNCE_MS
  const canLoadContracts = options.canLoadContracts ?? defaultCanLoadContracts
  const displayedTree = shallowRef<readonly InstrumentTreeNode[]>(options.baseTree())
  const expandedKeys = shallowRef<InstrumentKey[]>([])
  const loading = shallowRef(false)

  let pattern = ''
  let remoteSequence = 0
  let queueSequence = 0
  let debounce: ReturnType<typeof setTimeout> | null = null
  let composing = false
  let disposed = false
  let root: HTMLElement | null = null
  let observer: MutationObserver | null = null
  let nextRun = 0
  /** Product key → the run of its contract load; a key here is kept expanded. */
  const guardedLoads = new Map<string, number>()

  const active = () => !disposed && options.open()
  const clearDebounce = () => {
    if (debounce !== null) clearTimeout(debounce)
    debounce = null
  }
  /** The search's keys plus the guarded products and the nodes `kept` open. */
  const withGuarded = (keys: InstrumentKey[], kept: readonly InstrumentKey[]) =>
    [...guardedLoads.keys()].reduce(
      (all, key) => keysWithProductExpanded(all, key),
      [...keys, ...kept.filter((key) => !keys.includes(key))],
    )

  function showLocal(normalized: string, kept: readonly InstrumentKey[] = []): InstrumentTreeNode[] {
    const base = options.baseTree()
    const local = filterLocalTreeOptions(base, normalized)
    displayedTree.value = local
    expandedKeys.value = withGuarded(collectSearchExpandedKeys(base, normalized), kept)
    return local
  }

  function reset(): void {
    remoteSequence += 1
    queueSequence += 1
    composing = false
    loading.value = false
    clearDebounce()
    pattern = ''
    guardedLoads.clear()
    expandedKeys.value = []
    displayedTree.value = options.baseTree()
  }

  /** `kept`: nodes the trader opened that stay open (a refreshed tree collapses nothing). */
  async function remoteSearch(kept: readonly InstrumentKey[] = []): Promise<void> {
    if (!active() || composing) return
    const sequence = ++remoteSequence
    const normalized = normalizeSearchPattern(pattern)
    if (normalized.length < REMOTE_FROM_CHARACTERS) {
      displayedTree.value = options.baseTree()
      return
    }
    const local = showLocal(normalized, kept)
    loading.value = true
    try {
      const results = await options.search(normalized, { limit: REMOTE_SEARCH_LIMIT })
      if (sequence !== remoteSequence || composing || disposed) return
      const merged = mergeSearchTreeOptions(local, toSearchTreeOptions(results, options.formatExchangeLabel))
      displayedTree.value = merged
      expandedKeys.value = withGuarded(collectSearchExpandedKeys(merged, normalized), kept)
    } catch {
      if (sequence === remoteSequence && !disposed) displayedTree.value = local
      console.warn(`[${options.logLabel}] backend search failed, fallback to local tree`)
    } finally {
      if (sequence === remoteSequence && !disposed) loading.value = false
    }
  }

  function schedule(text: string): void {
    const normalized = normalizeSearchPattern(text)
    if (!normalized) return reset()
    clearDebounce()
    // Whatever is in flight answers older text now.
    remoteSequence += 1
    loading.value = false
    if (normalized.length >= REMOTE_FROM_CHARACTERS) {
      displayedTree.value = []
      expandedKeys.value = []
      debounce = setTimeout(() => {
        debounce = null
        void remoteSearch()
      }, debounceMs)
      return
    }
    showLocal(normalized)
  }

  function queue(text: string): void {
    const ticket = ++queueSequence
    void nextTick(() => {
      if (ticket === queueSequence && text === pattern) schedule(text)
    })
  }

  function onInput(text: string): void {
    if (!active() || text === pattern) return
    pattern = text
    if (!composing) queue(text)
  }

  /** New snapshot, contracts or strategies: the search runs again, keeping what is open. */
  function onSourceTreeChanged(): void {
    if (composing || disposed) return
    const normalized = normalizeSearchPattern(pattern)
    const kept = expandedKeys.value
    if (!normalized) displayedTree.value = options.baseTree()
    else if (normalized.length < REMOTE_FROM_CHARACTERS) showLocal(normalized, kept)
    else void remoteSearch(kept)
  }

  async function loadGuarded(key: string): Promise<void> {
    const run = ++nextRun
    guardedLoads.set(key, run)
    expandedKeys.value = keysWithProductExpanded(expandedKeys.value, key)
    try {
      await options.ensureContracts(key)
      if (guardedLoads.get(key) === run && !disposed) {
        expandedKeys.value = keysWithProductExpanded(expandedKeys.value, key)
        options.forceOpen?.()
      }
    } catch {
      console.warn(`[${options.logLabel}] product contract load failed during expand`)
    } finally {
      if (guardedLoads.get(key) === run) guardedLoads.delete(key)
    }
  }

  /** The tree's own expansion; its filter-driven changes are ignored (filtering is ours). */
  function onExpandedKeys(keys: InstrumentKey[], meta: ExpandMeta = {}): void {
    if (meta.action === 'filter') return
    const before = new Set(expandedKeys.value)
    const after = new Set(keys)
    expandedKeys.value = keys
    const loadable = (key: InstrumentKey): key is string =>
      typeof key === 'string' && key.includes(KEY_SEPARATOR) && !key.includes(':') && canLoadContracts(key)
    for (const key of before) if (!after.has(key) && loadable(key)) guardedLoads.delete(key)
    for (const key of keys) if (!before.has(key) && loadable(key)) void loadGuarded(key)
  }

  const onInputEvent = (event: Event) => {
    if (event.target instanceof HTMLInputElement) onInput(event.target.value)
  }
  const onCompositionStart = () => {
    composing = true
    remoteSequence += 1
    queueSequence += 1
    loading.value = false
    clearDebounce()
  }
  const onCompositionEnd = (event: Event) => {
    composing = false
    const text = event.target instanceof HTMLInputElement ? event.target.value : pattern
    if (text === pattern) {
      if (active()) queue(text)
    } else onInput(text)
  }
  const markInputs = () => {
    for (const input of root?.querySelectorAll('input') ?? [])
      for (const [name, value] of Object.entries(INPUT_ATTRIBUTES))
        if (input.getAttribute(name) !== value) input.setAttribute(name, value)
  }

  function attach(element: HTMLElement): void {
    root = element
    // Bubbling, so the text box's own handlers have taken the text first: the search's next
    // tick runs between listeners and would otherwise redraw the box from a stale pattern.
    element.addEventListener('input', onInputEvent)
    element.addEventListener('compositionstart', onCompositionStart)
    element.addEventListener('compositionend', onCompositionEnd)
    markInputs()
    observer = new MutationObserver(markInputs)
    observer.observe(element, { childList: true, subtree: true })
  }

  function dispose(): void {
    disposed = true
    clearDebounce()
    remoteSequence += 1
    queueSequence += 1
    observer?.disconnect()
    root?.removeEventListener('input', onInputEvent)
    root?.removeEventListener('compositionstart', onCompositionStart)
    root?.removeEventListener('compositionend', onCompositionEnd)
    root = null
  }

  return {
    displayedTree,
    expandedKeys,
    loading,
    syncWithBaseTree: () => void (displayedTree.value = options.baseTree()),
    reset,
    onSourceTreeChanged,
    onExpandedKeys,
    attach,
    dispose,
    hasPendingProductLoad: () => guardedLoads.size > 0,
    nodeFilter: () => true,
  }
}
