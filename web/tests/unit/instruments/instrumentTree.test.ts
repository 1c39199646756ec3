import { describe, expect, it } from 'vitest'
import type { InstrumentTreeNode } from '@/stores/productCatalogue'
import {
  applyInstrumentMultiSelectRules,
  collectSearchExpandedKeys,
  filterLocalTreeOptions,
  keysWithProductExpanded,
  mergeSearchTreeOptions,
  visibleTreeOptions,
  mergeStrategyInstrumentTreeOptions,
  preserveSelectedInstrumentOptions,
  toSearchTreeOptions,
} from '@/components/instruments/instrumentTree'
import {
  findInstrumentBySymbol,
  formatInstrumentContractLabel,
  isContractSymbol,
  localizeInstrumentTreeOptions,
  strategyInstrumentKey,
  symbolToProductCode,
} from '@/components/instruments/instrumentLabels'
import { setCatalogueLanguage } from '@/i18n'

const leaf = (key: string): InstrumentTreeNode => ({ label: key.split('\\').pop()!, key, isLeaf: true })
const product = (key: string, dates?: string[]): InstrumentTreeNode => ({
  label: key.split('\\')[1],
  key,
  isLeaf: false,
  children: dates?.map((d) => leaf(`${key}\\${d}`)),
})
const exchange = (key: string, products: InstrumentTreeNode[]): InstrumentTreeNode => ({ label: key, key, isLeaf: false, children: products })

const tree: InstrumentTreeNode[] = [
  exchange('DCE', [product('DCE\\m', ['2609', '2701']), product('DCE\\pp_o', [])]),
  exchange('SHFE', [product('SHFE\\ag', ['2609']), product('SHFE\\au', ['202501', '2606']), product('SHFE\\cu')]),
  exchange('EMPTY', undefined as unknown as InstrumentTreeNode[]),
]

/** Exchange → product → leaf keys of a tree, for compact expectations. */
const shape = (nodes: InstrumentTreeNode[]): any[] =>
  nodes.map((n) => (n.children ? { [n.key]: shape(n.children) } : n.key))

describe('local filter and expanded keys', () => {
  it.each([
    ['', tree, []],
    ['a', [{ SHFE: [{ 'SHFE\\ag': ['SHFE\\ag\\2609'] }, { 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606'] }] }], ['SHFE']],
    ['shfe', [{ SHFE: [{ 'SHFE\\ag': ['SHFE\\ag\\2609'] }, { 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606'] }, 'SHFE\\cu'] }], []],
    ['shfeau', [{ SHFE: [{ 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606'] }] }], ['SHFE']],
    ['shfe/au', [{ SHFE: [{ 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606'] }] }], ['SHFE']],
    ['au2501', [{ SHFE: [{ 'SHFE\\au': ['SHFE\\au\\202501'] }] }], ['SHFE', 'SHFE\\au']],
    ['m2609', [{ DCE: [{ 'DCE\\m': ['DCE\\m\\2609'] }] }], ['DCE', 'DCE\\m']],
    ['dce m 2701', [{ DCE: [{ 'DCE\\m': ['DCE\\m\\2701'] }] }], ['DCE', 'DCE\\m']],
    ['2609', [{ DCE: [{ 'DCE\\m': ['DCE\\m\\2609'] }] }, { SHFE: [{ 'SHFE\\ag': ['SHFE\\ag\\2609'] }] }], ['DCE', 'DCE\\m', 'SHFE', 'SHFE\\ag']],
    ['pp-o', [{ DCE: [{ 'DCE\\pp_o': [] }] }], ['DCE']],
    ['empty', ['EMPTY'], []],
    ['zzz', [], []],
  ])('%j keeps %j and expands %j', (query, kept, expanded) => {
    const filtered = filterLocalTreeOptions(tree, query)
    expect(query ? shape(filtered) : filtered).toEqual(query ? kept : tree)
    expect(collectSearchExpandedKeys(tree, query)).toEqual(expanded)
  })

  it('kept nodes are copies', () => {
    const [shfe] = filterLocalTreeOptions(tree, 'shfe')
    expect(shfe).not.toBe(tree[1])
    expect(shfe.children![0]).not.toBe(tree[1].children![0])
  })
})

describe('remote results as a tree, and the merge', () => {
  const item = (contract_id: string, product_code: string) => ({ contract_id, product_code })

  it('skips unusable items and orders by key, contracts by date', () => {
    const remote = toSearchTreeOptions(
      [
        item('SHFE\\au\\2612', 'SHFE\\au'),
        item(' SHFE\\au\\2608 ', ' SHFE\\au '),
        item('CZCE\\SR\\609', 'CZCE\\SR'),
        item('SHFE\\au\\2608', 'SHFE\\au'),
        item('', 'SHFE\\au'),
        item('SHFE\\au\\2701', ''),
        item('SHFE\\x\\1', 'SHFE'),
        item('SHFE\\au\\ ', 'SHFE\\au'),
        item('STRATEGY\\S\\D', 'STRATEGY\\S'),
      ],
      (e) => (e === 'STRATEGY' ? 'STRAT' : e.toLowerCase()),
    )
    expect(shape(remote)).toEqual([
      { CZCE: [{ 'CZCE\\SR': ['CZCE\\SR\\609'] }] },
      { SHFE: [{ 'SHFE\\au': ['SHFE\\au\\2608', 'SHFE\\au\\2612'] }] },
      { STRATEGY: [{ 'STRATEGY\\S': ['STRATEGY\\S\\D'] }] },
    ])
    expect(remote.map((e) => e.label)).toEqual(['czce', 'shfe', 'STRAT'])
    expect(remote[1].children![0].label).toBe('au')
  })

  it('adds remote exchanges, products and contracts the local tree lacks, exchanges by label', () => {
    const local = filterLocalTreeOptions(tree, 'au')
    const remote = toSearchTreeOptions(
      [item('SHFE\\au\\2612', 'SHFE\\au'), item('SHFE\\au\\2606', 'SHFE\\au'), item('SHFE\\ao\\2609', 'SHFE\\ao'), item('CZCE\\AU\\1', 'CZCE\\AU')],
      (e) => e,
    )
    expect(shape(mergeSearchTreeOptions(local, remote))).toEqual([
      { CZCE: [{ 'CZCE\\AU': ['CZCE\\AU\\1'] }] },
      { SHFE: [{ 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606', 'SHFE\\au\\2612'] }, { 'SHFE\\ao': ['SHFE\\ao\\2609'] }] },
    ])
    expect(shape(local)).toEqual([{ SHFE: [{ 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606'] }] }])
  })

  it('opens a product and its exchange once', () => {
    expect(keysWithProductExpanded(['X'], 'SHFE\\au')).toEqual(['X', 'SHFE', 'SHFE\\au'])
    expect(keysWithProductExpanded(['SHFE', 'SHFE\\au'], 'SHFE\\au')).toEqual(['SHFE', 'SHFE\\au'])
  })
})

describe('multiple selection rules', () => {
  const shown = ['a', 'b', 'c', 'd']
  const mods = (keys: string) => ({ shift: keys.includes('S'), ctrl: keys.includes('C'), meta: keys.includes('M') })
  it.each([
    ['plain', ['a'], 'c', 'a', '', ['c']],
    ['shift from the anchor', ['x'], 'c', 'a', 'S', ['a', 'b', 'c']],
    ['shift upwards', [], 'a', 'c', 'S', ['a', 'b', 'c']],
    ['shift with ctrl adds the range', ['x', 'b'], 'd', 'b', 'SC', ['x', 'b', 'c', 'd']],
    ['shift with meta adds the range', ['x'], 'b', 'a', 'SM', ['x', 'a', 'b']],
    ['shift from a stale anchor', ['a', 'b'], 'c', 'gone', 'S', ['c']],
    ['shift without an anchor', ['a'], 'c', null, 'S', ['c']],
    ['ctrl adds', ['a'], 'c', 'a', 'C', ['a', 'c']],
    ['ctrl removes', ['a', 'c'], 'c', 'a', 'C', ['a']],
    ['meta toggles', ['a'], 'a', 'a', 'M', []],
  ])('%s', (_, current, picked, anchor, keys, selection) => {
    expect(applyInstrumentMultiSelectRules(current, picked, anchor, mods(keys), shown)).toEqual({ selection, anchor: picked })
  })
})

describe('the drawn tree', () => {
  it('gives closed nodes no children unless they hold a chosen contract', () => {
    expect(shape(visibleTreeOptions(tree.slice(0, 2), [], []))).toEqual([{ DCE: [] }, { SHFE: [] }])
    expect(shape(visibleTreeOptions(tree.slice(0, 2), ['SHFE', 'DCE\\m'], ['DCE\\m\\2609']))).toEqual([
      { DCE: [{ 'DCE\\m': ['DCE\\m\\2609', 'DCE\\m\\2701'] }, { 'DCE\\pp_o': [] }] },
      { SHFE: [{ 'SHFE\\ag': [] }, { 'SHFE\\au': [] }, 'SHFE\\cu'] },
    ])
  })
})

describe('tree upkeep', () => {
  const strategies = [
    { contract_name: ' SPR ', contract_date: '2609' },
    { contract_name: 'SPR', contract_date: ' 2609 ' },
    { contract_name: 'SPR', contract_date: '2612' },
    { contract_name: ' ', contract_date: '2612' },
    { contract_name: 'CAL', contract_date: '' },
  ]

  it('merges strategy contracts under STRATEGY, trimmed, without blanks or repeats', () => {
    const merged = mergeStrategyInstrumentTreeOptions(tree.slice(0, 1), strategies, 'Strategy')
    expect(shape(merged)).toEqual([
      shape(tree.slice(0, 1))[0],
      { STRATEGY: [{ 'STRATEGY\\SPR': ['STRATEGY\\SPR\\2609', 'STRATEGY\\SPR\\2612'] }] },
    ])
    expect(merged[1].label).toBe('Strategy')
    const again = mergeStrategyInstrumentTreeOptions(merged, [{ contract_name: 'NEW', contract_date: '1' }], 'Strategy')
    expect(shape([again[1]])).toEqual([{ STRATEGY: [{ 'STRATEGY\\SPR': ['STRATEGY\\SPR\\2609', 'STRATEGY\\SPR\\2612'] }, { 'STRATEGY\\NEW': ['STRATEGY\\NEW\\1'] }] }])
    expect(shape([merged[1]])).toHaveLength(1)
  })

  it('keeps selected contracts the tree does not show, under new nodes where needed', () => {
    const kept = preserveSelectedInstrumentOptions(
      tree.slice(0, 2),
      ['SHFE\\au\\2612', 'INE\\sc\\2609', 'SHFE\\ag\\2609', 'SHFE\\ag', 'A\\ \\1', 7],
      (e) => `[${e}]`,
    )
    expect(shape(kept)).toEqual([
      shape(tree.slice(0, 1))[0],
      { SHFE: [{ 'SHFE\\ag': ['SHFE\\ag\\2609'] }, { 'SHFE\\au': ['SHFE\\au\\202501', 'SHFE\\au\\2606', 'SHFE\\au\\2612'] }, 'SHFE\\cu'] },
      { 'INE': [{ 'INE\\sc': ['INE\\sc\\2609'] }] },
    ])
    expect([kept[2].label, kept[2].children![0].label, tree[1].children![1].children!.length]).toEqual(['[INE]', 'sc', 2])
  })
})

describe('keys and labels', () => {
  it.each([
    ['en', 'STRATEGY'],
    ['zh', '策略'],
  ] as const)('STRATEGY in %s reads %s', (lang, label) => {
    setCatalogueLanguage(lang)
    expect(formatInstrumentContractLabel(' STRATEGY\\SPR\\2609 ')).toBe(`${label}\\SPR\\2609`)
    expect(formatInstrumentContractLabel('STRATEGY')).toBe('STRATEGY')
    expect(formatInstrumentContractLabel(' SHFE\\au\\2609 ')).toBe('SHFE\\au\\2609')
    expect(localizeInstrumentTreeOptions([exchange('STRATEGY', []), exchange('SHFE', [])]).map((n) => n.label)).toEqual([label, 'SHFE'])
    setCatalogueLanguage('en')
  })

  it.each([
    ['SHFE\\au\\2609', 'SHFE\\au', true],
    [' SHFE\\au ', 'SHFE\\au', false],
    [' au ', 'au', false],
    ['SHFE\\ \\2609', 'SHFE\\ ', false],
    ['SHFE\\au\\2609\\x', 'SHFE\\au', false],
  ])('symbol %j: product %j, contract %s', (symbol, code, contract) => {
    expect([symbolToProductCode(symbol), isContractSymbol(symbol)]).toEqual([code, contract])
  })

  it('finds an option by its symbol, else by its product', () => {
    const options = [{ value: 'SHFE\\au\\2606' }, { value: ' SHFE\\au\\2609 ' }, { value: 'SHFE\\ag\\2609' }]
    expect(findInstrumentBySymbol(options, 'SHFE\\au\\2609')).toBe(options[1])
    expect(findInstrumentBySymbol(options, 'SHFE\\au\\2701')).toBe(options[0])
    expect(findInstrumentBySymbol(options, 'DCE\\m\\2609')).toBeUndefined()
  })

  it('builds strategy keys unless the item has one', () => {
    expect(strategyInstrumentKey({ contract_name: 'S', contract_date: 'D' })).toBe('STRATEGY\\S\\D')
    expect(strategyInstrumentKey({ key: 'STRATEGY\\K\\1', contract_name: 'S', contract_date: 'D' })).toBe('STRATEGY\\K\\1')
    expect(strategyInstrumentKey({ key: 'SHFE\\au\\1', contract_name: 'S', contract_date: 'D' })).toBe('STRATEGY\\S\\D')
  })
})
