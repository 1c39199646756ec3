import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { InstrumentTreeNode } from '@/stores/productCatalogue'
import { createOwnedInstrumentTreeSearch, SEARCH_DEBOUNCE_MS } from '@/components/instruments/instrumentTreeSearch'

const leaf = (key: string): InstrumentTreeNode => ({ label: key.split('\\').pop()!, key, isLeaf: true })
const base: InstrumentTreeNode[] = [
  { label: 'DCE', key: 'DCE', isLeaf: false, children: [{ label: 'm', key: 'DCE\\m', isLeaf: false, children: [leaf('DCE\\m\\2609')] }] },
  {
    label: 'SHFE',
    key: 'SHFE',
    isLeaf: false,
    children: [
      { label: 'ag', key: 'SHFE\\ag', isLeaf: false, children: [] },
      { label: 'au', key: 'SHFE\\au', isLeaf: false, children: [leaf('SHFE\\au\\2606')] },
    ],
  },
]
const item = (contract_id: string) => ({ contract_id, product_code: contract_id.split('\\').slice(0, 2).join('\\') })
const keysOf = (tree: readonly InstrumentTreeNode[]): string[] =>
  tree.flatMap((n) => [String(n.key), ...keysOf(n.children ?? [])])

/** A picker root with its text box, a search the test answers by hand, and the controller. */
function picker(options: { open?: boolean; ensure?: (key: string) => Promise<void> } = {}) {
  const root = document.createElement('div')
  const input = document.createElement('input')
  root.append(input)
  document.body.append(root)
  const searches: { query: string; limit: number; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = []
  let open = options.open ?? true
  const forceOpen = vi.fn(() => void (open = true))
  const controller = createOwnedInstrumentTreeSearch({
    open: () => open,
    baseTree: () => base,
    search: (query, { limit }) => new Promise((resolve, reject) => searches.push({ query, limit, resolve: resolve as never, reject })),
    ensureContracts: options.ensure ?? (() => Promise.resolve()),
    formatExchangeLabel: (e) => e,
    logLabel: 'Picker',
    forceOpen,
  })
  controller.attach(root)
  const type = async (text: string) => {
    input.value = text
    input.dispatchEvent(new Event('input', { bubbles: true }))
    await nextTick()
  }
  const compose = (phase: 'start' | 'end') => input.dispatchEvent(new CompositionEvent(`composition${phase}`, { bubbles: true }))
  const shown = () => keysOf(controller.displayedTree.value)
  return { root, input, controller, searches, type, compose, shown, forceOpen, close: () => void (open = false) }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('typing', () => {
  it('one character filters locally at once and never searches', async () => {
    const p = picker()
    await p.type('a')
    expect(p.shown()).toEqual(['SHFE', 'SHFE\\ag', 'SHFE\\au', 'SHFE\\au\\2606'])
    expect(p.controller.expandedKeys.value).toEqual(['SHFE'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(p.searches).toHaveLength(0)
  })

  it('two characters clear the tree, show local matches 180 ms after the last key, then the merged remote ones', async () => {
    const p = picker()
    await p.type('au')
    expect(p.shown()).toEqual([])
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1)
    await p.type('au2')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1)
    expect(p.searches).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(p.searches.map((s) => [s.query, s.limit])).toEqual([['AU2', 100]])
    expect(p.shown()).toEqual(['SHFE', 'SHFE\\au', 'SHFE\\au\\2606'])
    expect(p.controller.loading.value).toBe(true)
    p.searches[0].resolve([item('SHFE\\au\\2612'), item('INE\\au\\2701')])
    await vi.waitFor(() => expect(p.controller.loading.value).toBe(false))
    expect(p.shown()).toEqual(['INE', 'INE\\au', 'INE\\au\\2701', 'SHFE', 'SHFE\\au', 'SHFE\\au\\2606', 'SHFE\\au\\2612'])
    expect(p.controller.expandedKeys.value).toEqual(['INE', 'INE\\au', 'SHFE', 'SHFE\\au'])
  })

  it("'shfeau' shows SHFE\\au from the local filter although the search finds nothing", async () => {
    const p = picker()
    await p.type('shfeau')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    p.searches[0].resolve([])
    await vi.waitFor(() => expect(p.controller.loading.value).toBe(false))
    expect(p.shown()).toEqual(['SHFE', 'SHFE\\au', 'SHFE\\au\\2606'])
  })

  it('an answer for older text never replaces the display of newer text', async () => {
    const p = picker()
    await p.type('au')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    await p.type('ag')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    p.searches[1].resolve([item('SHFE\\ag\\2612')])
    await vi.waitFor(() => expect(p.shown()).toContain('SHFE\\ag\\2612'))
    p.searches[0].resolve([item('SHFE\\au\\2612')])
    await vi.advanceTimersByTimeAsync(0)
    expect(p.shown()).not.toContain('SHFE\\au\\2612')
    expect(p.controller.loading.value).toBe(false)
  })

  it("deleting 'au2501' back to 'a' shows the local filter and discards the answer in flight", async () => {
    const p = picker()
    await p.type('au2501')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    await p.type('a')
    p.searches[0].resolve([item('SHFE\\au\\2501')])
    await vi.advanceTimersByTimeAsync(0)
    expect(p.shown()).toEqual(['SHFE', 'SHFE\\ag', 'SHFE\\au', 'SHFE\\au\\2606'])
    expect(p.controller.loading.value).toBe(false)
  })

  it('a failed search leaves the local matches and warns', async () => {
    const p = picker()
    await p.type('au')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    p.searches[0].reject(new Error('down'))
    await vi.waitFor(() => expect(p.controller.loading.value).toBe(false))
    expect(p.shown()).toEqual(['SHFE', 'SHFE\\au', 'SHFE\\au\\2606'])
    expect(console.warn).toHaveBeenCalledWith('[Picker] backend search failed, fallback to local tree')
  })

  it('nothing is searched while an input method composes; its end searches even unchanged text', async () => {
    const p = picker()
    p.compose('start')
    await p.type('黄金')
    await vi.advanceTimersByTimeAsync(1000)
    expect(p.searches).toHaveLength(0)
    p.compose('end')
    await nextTick()
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    expect(p.searches.map((s) => s.query)).toEqual(['黄金'])

    // A composition that starts while a search runs makes its answer stale.
    p.compose('start')
    p.searches[0].resolve([item('SHFE\\au\\2612')])
    await vi.advanceTimersByTimeAsync(0)
    expect(p.shown()).not.toContain('SHFE\\au\\2612')
    p.compose('end')
    await nextTick()
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    expect(p.searches).toHaveLength(2)
  })

  it('input while closed or after disposal is ignored, and a late answer after disposal changes nothing', async () => {
    const p = picker({ open: false })
    await p.type('au')
    await vi.advanceTimersByTimeAsync(1000)
    expect(p.searches).toHaveLength(0)
    const q = picker()
    await q.type('au')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    const before = q.shown()
    q.controller.dispose()
    q.searches[0].resolve([item('SHFE\\au\\2612')])
    await vi.advanceTimersByTimeAsync(0)
    expect([q.shown(), q.controller.loading.value]).toEqual([before, true])
  })

  it('a changed base tree re-runs the search at once; a reset shows the base tree', async () => {
    const p = picker()
    await p.type('au')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    p.controller.onSourceTreeChanged()
    expect(p.searches).toHaveLength(2)
    p.controller.reset()
    expect([p.shown(), p.controller.expandedKeys.value, p.controller.loading.value]).toEqual([keysOf(base), [], false])
  })

  it('marks every text box of the picker against correction and capitals', async () => {
    const p = picker()
    const late = document.createElement('input')
    p.root.append(late)
    await vi.waitFor(() => expect(late.getAttribute('spellcheck')).toBe('false'))
    for (const box of [p.input, late])
      expect(['autocomplete', 'autocapitalize', 'autocorrect', 'spellcheck'].map((a) => box.getAttribute(a))).toEqual([
        'off',
        'none',
        'off',
        'false',
      ])
  })
})

describe('expanding a product', () => {
  function held() {
    const loads: { key: string; resolve: () => void; reject: (e: unknown) => void }[] = []
    const ensure = (key: string) => new Promise<void>((resolve, reject) => loads.push({ key, resolve, reject }))
    return { loads, ensure }
  }

  it('keeps the product expanded and the menu open until its contracts arrive', async () => {
    const { loads, ensure } = held()
    const p = picker({ ensure })
    p.controller.onExpandedKeys(['SHFE', 'SHFE\\ag'], { action: 'expand' })
    expect(loads.map((l) => l.key)).toEqual(['SHFE\\ag'])
    expect(p.controller.hasPendingProductLoad()).toBe(true)
    await p.type('a')
    expect(p.controller.expandedKeys.value).toEqual(['SHFE', 'SHFE\\ag'])
    loads[0].resolve()
    await vi.waitFor(() => expect(p.controller.hasPendingProductLoad()).toBe(false))
    expect(p.forceOpen).toHaveBeenCalledTimes(1)
    expect(p.controller.expandedKeys.value).toContain('SHFE\\ag')
  })

  it.each([
    ['the STRATEGY branch', ['STRATEGY', 'STRATEGY\\SPR'], []],
    ['an exchange', ['SHFE'], []],
    ['a filter of the tree itself', ['SHFE\\ag'], [], 'filter'],
    ['a key with a colon', ['a\\b:c'], []],
  ])('%s loads nothing', (_, keys, loaded, action = 'expand') => {
    const { loads, ensure } = held()
    const p = picker({ ensure })
    p.controller.onExpandedKeys(keys, { action })
    expect(loads.map((l) => l.key)).toEqual(loaded)
  })

  it('contracts that arrive re-run the search without collapsing the product opened for them', async () => {
    const { loads, ensure } = held()
    const p = picker({ ensure })
    await p.type('shfeag')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    p.searches[0].resolve([])
    await vi.waitFor(() => expect(p.controller.loading.value).toBe(false))
    expect(p.controller.expandedKeys.value).toEqual(['SHFE'])
    p.controller.onExpandedKeys(['SHFE', 'SHFE\\ag'], { action: 'expand' })
    loads[0].resolve()
    await vi.waitFor(() => expect(p.controller.hasPendingProductLoad()).toBe(false))
    p.controller.onSourceTreeChanged()
    p.searches[1].resolve([])
    await vi.waitFor(() => expect(p.controller.loading.value).toBe(false))
    expect(p.controller.expandedKeys.value).toEqual(['SHFE', 'SHFE\\ag'])
  })

  it('a collapse ends the guard; a failed load warns and ends it', async () => {
    const { loads, ensure } = held()
    const p = picker({ ensure })
    p.controller.onExpandedKeys(['SHFE\\ag'], { action: 'expand' })
    p.controller.onExpandedKeys([], { action: 'collapse' })
    expect(p.controller.hasPendingProductLoad()).toBe(false)
    loads[0].resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(p.forceOpen).not.toHaveBeenCalled()
    p.controller.onExpandedKeys(['SHFE\\au'], { action: 'expand' })
    loads[1].reject(new Error('MD0007'))
    await vi.waitFor(() => expect(p.controller.hasPendingProductLoad()).toBe(false))
    expect(console.warn).toHaveBeenCalledWith('[Picker] product contract load failed during expand')
  })
})
