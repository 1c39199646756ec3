import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { mockShell } from '../mockShell'
import { setNotifier } from '@/errors/notify'
import { i18n } from '@/i18n'
import { useModeStore } from '@/stores/mode'
import type { InstrumentTreeNode } from '@/stores/productCatalogue'
import { invalidateStrategyContractsCache } from '@/services/strategyContractSource'
import InstrumentSelect from '@/components/instruments/InstrumentSelect.vue'
import OptionInstrumentSelect from '@/components/instruments/OptionInstrumentSelect.vue'
import { SEARCH_DEBOUNCE_MS } from '@/components/instruments/instrumentTreeSearch'
import { contract, product } from './records'

const keysOf = (tree: readonly InstrumentTreeNode[]): string[] => tree.flatMap((n) => [String(n.key), ...keysOf(n.children ?? [])])
const callsOf = (cmd: string) => mockShell.calls.filter((c) => c.cmd === cmd)

/**
 * The component kit's tree select stands in as its props and events: its own rendering is
 * the browser suite's; here the picker's decisions are checked.
 */
const TreeSelectStub = defineComponent({
  name: 'TreeSelect',
  props: [
    'value', 'options', 'multiple', 'show', 'expandedKeys', 'filter', 'loading', 'cascade', 'showPath', 'separator',
    'maxTagCount', 'placeholder', 'menuProps', 'nodeProps', 'overrideDefaultNodeClickBehavior', 'clearFilterAfterSelect',
    'filterable', 'clearable', 'renderTag', 'to',
  ],
  emits: ['update:show', 'update:value', 'update:expanded-keys'],
  setup: () => () => h('div', [h('input')]),
})

let pinia: Pinia
let view: VueWrapper | null = null

async function modeOf(modeId: string) {
  mockShell.handle('get_mode_manifest', () => ({ mode_id: modeId, mode_type: modeId, brand: { product_name: 'P', name: 'N', logo: '' }, features: {} }))
  await useModeStore().load()
}

async function mountPicker(props: Record<string, unknown> = {}, component: unknown = InstrumentSelect) {
  view = mount(component as typeof InstrumentSelect, { props, global: { plugins: [pinia, i18n], stubs: { TreeSelect: TreeSelectStub } }, attachTo: document.body })
  await flushPromises()
  const select = view.findComponent(TreeSelectStub)
  const options = () => select.props('options') as InstrumentTreeNode[]
  const node = (key: string) => {
    const walk = (nodes: InstrumentTreeNode[]): InstrumentTreeNode | undefined =>
      nodes.map((n) => (n.key === key ? n : walk(n.children ?? []))).find(Boolean)
    return walk(options())!
  }
  const setShow = async (show: boolean) => {
    select.vm.$emit('update:show', show)
    await flushPromises()
  }
  const pick = async (key: string, action = 'select') => {
    select.vm.$emit('update:value', key, null, { node: node(key), action })
    await flushPromises()
  }
  const type = async (text: string) => {
    const input = view!.find('input')
    ;(input.element as HTMLInputElement).value = text
    await input.trigger('input')
    await flushPromises()
  }
  const expand = async (keys: string[]) => {
    select.vm.$emit('update:expanded-keys', keys, [], { node: null, action: 'expand' })
    await flushPromises()
  }
  const reported = () => (view!.emitted('update:value') ?? []).map((args) => args[0])
  return { select, options, node, setShow, pick, type, expand, reported }
}

beforeEach(async () => {
  mockShell.reset()
  pinia = createPinia()
  setActivePinia(pinia)
  setNotifier(() => undefined)
  invalidateStrategyContractsCache()
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  mockShell.handle('get_metadata_snapshot', () => ({
    products: [product('SHFE', 'au'), product('SHFE', 'ag'), product('DCE', 'm_o', 1, { underlying_product_name: 'm' })],
    revision: 3,
    loading_complete: true,
  }))
  mockShell.handle('get_contract_list', (args: any) => ({ contracts_by_product: { [args.products[0]]: [contract('2606')] } }))
  mockShell.handle('strategy_contract_list', () => ({ contracts: [{ contract_name: 'SPR', contract_date: '2609' }] }))
  mockShell.handle('search_contracts', () => [{ contract_id: 'INE\\sc\\2701', product_code: 'INE\\sc' }])
})
afterEach(() => {
  view?.unmount()
  view = null
  vi.useRealTimers()
  vi.restoreAllMocks()
  i18n.global.locale.value = 'en'
})

describe('instrument picker', () => {
  it('loads the snapshot on mount and shows its placeholder and the menu and node classes', async () => {
    await modeOf('vj')
    const p = await mountPicker()
    expect(callsOf('get_metadata_snapshot')).toHaveLength(1)
    // Closed nodes reach the drop-down without their children.
    expect(keysOf(p.options())).toEqual(['DCE', 'SHFE'])
    await p.expand(['DCE', 'SHFE'])
    expect(keysOf(p.options())).toEqual(['DCE', 'DCE\\m_o', 'SHFE', 'SHFE\\ag', 'SHFE\\au'])
    expect(p.select.props('placeholder')).toBe('Select contract...')
    expect(p.select.props('menuProps')).toEqual({ class: 'instrument-tree-select__menu' })
    expect((p.select.props('nodeProps') as any)({ option: p.node('SHFE') }).class).toBe('instrument-tree-select__node')
  })

  it.each([
    ['zelk', 'en', ['STRATEGY'], 1],
    ['ZELK', 'zh', ['策略'], 1],
    ['vj', 'en', [], 0],
  ])('in mode %s (%s) the STRATEGY branch reads %j', async (modeId, lang, labels, loads) => {
    i18n.global.locale.value = lang as 'en' | 'zh'
    await modeOf(modeId)
    const p = await mountPicker()
    await p.setShow(true)
    // A STRATEGY node never loads contracts.
    await p.expand(['STRATEGY', 'STRATEGY\\SPR'])
    const strategy = p.options().filter((n) => n.key === 'STRATEGY')
    expect(strategy.map((n) => n.label)).toEqual(labels)
    expect(callsOf('strategy_contract_list')).toHaveLength(loads)
    if (loads) expect(keysOf(strategy)).toEqual(['STRATEGY', 'STRATEGY\\SPR', 'STRATEGY\\SPR\\2609'])
    expect(callsOf('get_contract_list')).toHaveLength(0)
  })

  it('a contract found only by the search stays visible as the value once the menu closed', async () => {
    vi.useFakeTimers()
    await modeOf('vj')
    const p = await mountPicker()
    await p.setShow(true)
    await p.type('sc')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    await flushPromises()
    expect(callsOf('search_contracts').map((c) => c.args)).toEqual([{ req: { query: 'SC', product_code: null, limit: 100 } }])
    expect(p.select.props('expandedKeys')).toEqual(['INE'])
    await p.expand(['INE', 'INE\\sc'])
    await p.pick('INE\\sc\\2701')
    expect(p.reported()).toEqual(['INE\\sc\\2701'])
    expect(callsOf('get_contract_list').map((c) => c.args)).toEqual([{ products: ['INE\\sc'] }])
    await p.setShow(false)
    expect(keysOf(p.options())).toContain('INE\\sc\\2701')
    expect(p.select.props('value')).toBe('INE\\sc\\2701')
  })

  it('refuses to close while a product it expanded loads its contracts', async () => {
    await modeOf('vj')
    let release!: (v: unknown) => void
    mockShell.handle('get_contract_list', () => new Promise((r) => (release = r)))
    const p = await mountPicker()
    await p.setShow(true)
    p.select.vm.$emit('update:expanded-keys', ['SHFE', 'SHFE\\au'], [], { node: null, action: 'expand' })
    await flushPromises()
    await p.setShow(false)
    expect(p.select.props('show')).toBe(true)
    release({ contracts_by_product: { 'SHFE\\au': [contract('2606')] } })
    await flushPromises()
    expect(keysOf(p.options())).toContain('SHFE\\au\\2606')
    expect(p.select.props('expandedKeys')).toEqual(['SHFE', 'SHFE\\au'])
    await p.setShow(false)
    expect(p.select.props('show')).toBe(false)
  })

  it('multiple selection follows Shift and Ctrl from the last press and reports each change', async () => {
    await modeOf('vj')
    mockShell.handle('get_contract_list', () => ({ contracts_by_product: { 'SHFE\\au': ['2606', '2608', '2610', '2612'].map((date) => contract(date)) } }))
    const p = await mountPicker({ multiple: true })
    await p.setShow(true)
    p.select.vm.$emit('update:expanded-keys', ['SHFE', 'SHFE\\au'], [], { node: null, action: 'expand' })
    await flushPromises()
    const press = async (key: string, init: KeyboardEventInit = {}) => {
      view!.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true, ...init }))
      await p.pick(key)
      await view!.setProps({ value: p.reported().at(-1) })
    }
    await press('SHFE\\au\\2606')
    await press('SHFE\\au\\2610', { shiftKey: true })
    await press('SHFE\\au\\2608', { ctrlKey: true })
    await press('SHFE\\au\\2612', { metaKey: true, shiftKey: true })
    expect(p.reported()).toEqual([
      ['SHFE\\au\\2606'],
      ['SHFE\\au\\2606', 'SHFE\\au\\2608', 'SHFE\\au\\2610'],
      ['SHFE\\au\\2606', 'SHFE\\au\\2610'],
      ['SHFE\\au\\2606', 'SHFE\\au\\2610', 'SHFE\\au\\2608', 'SHFE\\au\\2612'],
    ])
    expect(p.select.props('show')).toBe(true)
  })

  it('Enter or Tab selects the only leaf shown when asked to, and closes', async () => {
    await modeOf('vj')
    const p = await mountPicker({ autoSelectSingleOnEnterTab: true })
    await p.setShow(true)
    p.select.vm.$emit('update:expanded-keys', ['SHFE', 'SHFE\\au'], [], { node: null, action: 'expand' })
    await flushPromises()
    await p.type('u')
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })
    view!.find('input').element.dispatchEvent(tab)
    await flushPromises()
    expect([p.reported(), tab.defaultPrevented, p.select.props('show')]).toEqual([['SHFE\\au\\2606'], false, false])
  })

  it('ignores selecting an exchange or product node', async () => {
    await modeOf('vj')
    const p = await mountPicker()
    await p.setShow(true)
    await p.pick('SHFE\\au')
    expect(p.reported()).toEqual([])
  })
})

describe('option picker', () => {
  it('shows option products only, loads contracts on expand and the snapshot on opening', async () => {
    const p = await mountPicker({}, OptionInstrumentSelect)
    expect(keysOf(p.options())).toEqual(['DCE', 'DCE\\m_o'])
    expect(p.select.props('placeholder')).toBe('Select option contract...')
    await p.setShow(true)
    expect(callsOf('get_metadata_snapshot')).toHaveLength(2)
    p.select.vm.$emit('update:expanded-keys', ['DCE', 'DCE\\m_o'], [], { node: null, action: 'expand' })
    await flushPromises()
    expect(callsOf('get_contract_list').map((c) => c.args)).toEqual([{ products: ['DCE\\m_o'] }])
    expect(keysOf(p.options())).toContain('DCE\\m_o\\2606')
    expect((p.select.props('renderTag') as any)({ option: p.node('DCE\\m_o\\2606') })).toBe('DCE\\m_o\\2606')
  })
})
