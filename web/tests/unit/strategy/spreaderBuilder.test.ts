// The panel and form against the mock bridge. The grid stands in as its properties and
// events (its own drawing and editors are the browser suite's); here the screen's decisions
// are checked: what is asked, what is shown, what a late or refused answer does.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import { NDialogProvider } from 'naive-ui'
import { heldCalls, mockShell } from '../mockShell'
import { setNotifier, type PageNotification } from '@/errors/notify'
import { i18n, setCatalogueLanguage } from '@/i18n'
import { getCachedStrategyContracts, replaceCachedStrategyContracts } from '@/services/strategyContractSource'
import SpreaderBuilder from '@/components/strategy/SpreaderBuilder.vue'
import StrategyContractForm from '@/components/strategy/StrategyContractForm.vue'
import type { StrategyContract } from '@/shared/events.generated'
import { strategyContract, zelkMappings } from './records'

/** The grid as its inputs: rows, columns, options; tests drive row clicks and selection through it. */
const GridStub = defineComponent({
  name: 'BaseDataGrid',
  props: ['rowData', 'columnDefs', 'defaultColDef', 'gridOptions', 'frameworkComponents', 'contextMenuOptions', 'height'],
  emits: ['grid-ready', 'row-click', 'cell-value-changed'],
  setup: () => () => h('div', { class: 'grid-stub' }),
})

let pinia: Pinia
let view: VueWrapper | null = null
let notices: PageNotification[] = []

const snapshot = { products: [], enum_mappings: zelkMappings, revision: 1, loading_complete: true }

beforeEach(() => {
  mockShell.reset()
  pinia = createPinia()
  setActivePinia(pinia)
  setCatalogueLanguage('en')
  notices = []
  setNotifier((n) => notices.push(n))
  mockShell.handle('get_metadata_snapshot', () => snapshot)
  replaceCachedStrategyContracts([])
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})

afterEach(() => {
  view?.unmount()
  view = null
  setNotifier(null)
  vi.restoreAllMocks()
})

const callsOf = (cmd: string) => mockShell.calls.filter((c) => c.cmd === cmd)
const refusal = (code: string, message: string) => ({ code, message, title: 'Error', detail: null })

async function mountPanel() {
  const Host = defineComponent({ setup: () => () => h(NDialogProvider, null, { default: () => h(SpreaderBuilder) }) })
  view = mount(Host, { global: { plugins: [pinia, i18n], stubs: { BaseDataGrid: GridStub, transition: false } }, attachTo: document.body })
  await flushPromises()
  const grids = () => view!.findAllComponents(GridStub)
  const table = () => grids()[0]
  const rows = () => table().props('rowData') as { id: string }[]
  const button = (action: string) => view!.find(`[data-action="${action}"]`)
  const click = async (action: string) => {
    await button(action).trigger('click')
    await flushPromises()
  }
  const check = async (ids: string[]) => {
    const picked = rows().filter((row) => ids.includes(row.id))
    table().props('gridOptions').onSelectionChanged({ api: { getSelectedRows: () => picked } })
    await nextTick()
  }
  const rowClick = async (id: string) => {
    table().vm.$emit('row-click', rows().find((row) => row.id === id))
    await nextTick()
  }
  const form = () => view!.findComponent(StrategyContractForm)
  return { rows, button, click, check, rowClick, form, grids }
}

describe('loading the list', () => {
  it('drops an answer overtaken by a newer refresh', async () => {
    const held = heldCalls('strategy_contract_list')
    const panel = await mountPanel()
    await panel.click('refresh')
    expect(held).toHaveLength(2)
    held[1].resolve({ contracts: [strategyContract('NEW')], st_group: 'G' })
    await flushPromises()
    held[0].resolve({ contracts: [strategyContract('OLD1'), strategyContract('OLD2')], st_group: 'G' })
    await flushPromises()
    expect(panel.rows().map((r) => r.id)).toEqual(['NEW\\202706'])
    expect(getCachedStrategyContracts().map((c) => c.contract_name)).toEqual(['NEW'])
    expect(view!.find('[data-role="strategy-loading"]').exists()).toBe(false)
  })

  it('a refused list (mode vj) leaves the table empty; the bridge tells why', async () => {
    mockShell.handle('strategy_contract_list', () => {
      throw refusal('ST0005', 'strategy contracts need the Zelk mode')
    })
    const panel = await mountPanel()
    expect(panel.rows()).toEqual([])
    expect(notices.map((n) => n.kind)).toEqual(['error'])
    expect(view!.text()).toContain('Select a strategy contract to view leg details.')
  })

  it('keeps the current row through a refresh and shows its legs, as text', async () => {
    const marked = strategyContract('<b>bold</b>', '202706', 3, { price_formula: '<i>p1</i>-p2' })
    mockShell.handle('strategy_contract_list', () => ({ contracts: [strategyContract('A'), marked], st_group: 'G' }))
    const panel = await mountPanel()
    await panel.rowClick('<b>bold</b>\\202706')
    await panel.click('refresh')
    const details = view!.find('[data-role="strategy-details"]')
    expect(details.text()).toContain('<b>bold</b>\\202706')
    expect(details.text()).toContain('<i>p1</i>-p2')
    expect(details.find('b').exists()).toBe(false)
    expect((panel.grids()[1].props('rowData') as unknown[]).length).toBe(3)
  })
})

describe('creating and editing', () => {
  async function submitForm(panel: Awaited<ReturnType<typeof mountPanel>>, contract: StrategyContract) {
    panel.form().vm.$emit('submit', contract)
    await flushPromises()
  }

  it('a create appends the stored contract, makes it current and reloads the catalogue', async () => {
    mockShell.handle('strategy_contract_list', () => ({ contracts: [strategyContract('A')], st_group: 'G' }))
    mockShell.handle('strategy_contract_create', (args: any) => args.contract)
    const panel = await mountPanel()
    await panel.click('new')
    expect(panel.form().props('submitLabel')).toBe('Create Strategy Contract')
    const snapshotsBefore = callsOf('get_metadata_snapshot').length
    await submitForm(panel, strategyContract('B'))
    expect(callsOf('strategy_contract_create')[0].args).toEqual({ contract: strategyContract('B') })
    expect(panel.rows().map((r) => r.id)).toEqual(['A\\202706', 'B\\202706'])
    expect(view!.find('[data-role="strategy-details"]').text()).toContain('B\\202706')
    expect(panel.form().exists()).toBe(false)
    expect(notices.at(-1)).toMatchObject({ kind: 'success', content: 'Strategy created' })
    expect(callsOf('get_metadata_snapshot').length).toBe(snapshotsBefore + 1)
  })

  it('an edit that renames replaces its row and sends the former name and date', async () => {
    mockShell.handle('strategy_contract_list', () => ({ contracts: [strategyContract('A'), strategyContract('B')], st_group: 'G' }))
    mockShell.handle('strategy_contract_update', (args: any) => args.modifiedStrategyContract)
    const panel = await mountPanel()
    await panel.rowClick('A\\202706')
    await panel.click('edit')
    expect(panel.form().props('initialValue')).toMatchObject({ contract_name: 'A' })
    expect(panel.form().props('submitLabel')).toBe('Update Strategy Contract')
    await submitForm(panel, strategyContract('A2', '202709'))
    expect(callsOf('strategy_contract_update')[0].args).toEqual({
      originalContractName: 'A',
      originalContractDate: '202706',
      modifiedStrategyContract: strategyContract('A2', '202709'),
    })
    expect(panel.rows().map((r) => r.id)).toEqual(['A2\\202709', 'B\\202706'])
    expect(view!.find('[data-role="strategy-details"]').text()).toContain('A2\\202709')
    expect(notices.at(-1)).toMatchObject({ kind: 'success', content: 'Strategy updated' })
  })

  it('a refusal keeps the dialog open and the rows as they were', async () => {
    mockShell.handle('strategy_contract_list', () => ({ contracts: [strategyContract('A')], st_group: 'G' }))
    mockShell.handle('strategy_contract_create', () => {
      throw refusal('ST0101', 'strategy contract already exists')
    })
    const panel = await mountPanel()
    await panel.click('new')
    await submitForm(panel, strategyContract('A'))
    expect(panel.form().exists()).toBe(true)
    expect(panel.rows().map((r) => r.id)).toEqual(['A\\202706'])
    expect(notices.map((n) => n.kind)).toEqual(['error'])
  })
})

describe('deleting', () => {
  const dialogText = () => document.body.querySelector('.n-dialog')?.textContent ?? ''
  const dialogButton = (text: string) =>
    [...document.body.querySelectorAll<HTMLButtonElement>('.n-dialog__action button')].find((b) => b.textContent?.trim() === text)!

  it.each([
    ['one row', ['B\\202706'], 'Delete STRATEGY\\B\\202706? This cannot be undone.', ['STRATEGY\\B\\202706']],
    ['three rows', ['A\\202706', 'B\\202706', 'C\\202712'], 'Delete 3 selected Strategy Contracts? This cannot be undone.',
      ['STRATEGY\\A\\202706', 'STRATEGY\\B\\202706', 'STRATEGY\\C\\202712']],
  ])('%s: asks, sends the keys, removes the rows', async (_name, ids, question, keys) => {
    mockShell.handle('strategy_contract_list', () => ({
      contracts: [strategyContract('A'), strategyContract('B'), strategyContract('C', '202712'), strategyContract('<img src=x>')],
      st_group: 'G',
    }))
    mockShell.handle('strategy_contract_delete', (args: any) => args.contracts)
    const panel = await mountPanel()
    await panel.rowClick(ids[0])
    await panel.check(ids)
    await panel.click('delete')
    expect(dialogText()).toContain('Delete Strategy Contract')
    expect(dialogText()).toContain(question)
    expect(callsOf('strategy_contract_delete')).toEqual([])
    dialogButton('Delete').click()
    await flushPromises()
    expect(callsOf('strategy_contract_delete')[0].args).toEqual({ contracts: keys })
    expect(panel.rows().map((r) => r.id)).toEqual(['A\\202706', 'B\\202706', 'C\\202712', '<img src=x>\\202706'].filter((id) => !ids.includes(id)))
    expect(view!.text()).toContain('Select a strategy contract to view leg details.')
    expect(notices.at(-1)).toMatchObject({ kind: 'success', content: 'Deleted' })
    expect((panel.button('delete').element as HTMLButtonElement).disabled).toBe(true)
  })

  it('opens with the focus on Cancel, shows a name as text, and Cancel sends nothing', async () => {
    mockShell.handle('strategy_contract_list', () => ({ contracts: [strategyContract('<img src=x onerror=alert(1)>')], st_group: 'G' }))
    const panel = await mountPanel()
    await panel.check(['<img src=x onerror=alert(1)>\\202706'])
    await panel.click('delete')
    await vi.waitFor(() => expect(document.activeElement).toBe(dialogButton('Cancel')))
    expect(document.body.querySelector('.n-dialog img')).toBeNull()
    expect(dialogText()).toContain('Delete STRATEGY\\<img src=x onerror=alert(1)>\\202706?')
    dialogButton('Cancel').click()
    await flushPromises()
    expect(callsOf('strategy_contract_delete')).toEqual([])
    expect(panel.rows()).toHaveLength(1)
  })

  it('a refused delete keeps the rows', async () => {
    mockShell.handle('strategy_contract_list', () => ({ contracts: [strategyContract('A')], st_group: 'G' }))
    mockShell.handle('strategy_contract_delete', () => {
      throw refusal('ST0404', 'strategy contract not found')
    })
    const panel = await mountPanel()
    await panel.check(['A\\202706'])
    await panel.click('delete')
    dialogButton('Delete').click()
    await flushPromises()
    expect(panel.rows()).toHaveLength(1)
    expect(notices.map((n) => n.kind)).toEqual(['error'])
  })
})

describe('the form', () => {
  async function mountForm(initialValue: StrategyContract | null = null) {
    await import('@/stores/products').then(({ useProductStore }) => useProductStore().applySnapshot(snapshot as never))
    view = mount(StrategyContractForm, {
      props: { initialValue, submitLabel: 'Go' },
      global: { plugins: [pinia, i18n], stubs: { BaseDataGrid: GridStub } },
      attachTo: document.body,
    })
    await flushPromises()
    return view
  }

  it('an empty form shows the required messages and the submit warning, and reports nothing', async () => {
    const form = await mountForm()
    await form.find('[data-action="submit-strategy"]').trigger('click')
    await flushPromises()
    expect(form.emitted('submit')).toBeUndefined()
    for (const text of ['Name is required', 'Date is required', 'Formula is required', 'Max Vol is required', 'Tick must be greater than 0.'])
      expect(form.text()).toContain(text)
    expect(notices.at(-1)).toMatchObject({ kind: 'warning', content: 'Please resolve the highlighted validation errors before submitting.' })
    const legs = form.findComponent(GridStub).props('rowData') as { invalid_fields: string[] }[]
    expect(legs[0].invalid_fields).toEqual(['product', 'lots_multiplier', 'support_multiplier'])
  })

  it('an edited contract is reported back as it came, and a field message goes once the field is filled', async () => {
    const form = await mountForm(strategyContract('SP', '202706', 2))
    await form.find('[data-action="submit-strategy"]').trigger('click')
    expect(form.emitted('submit')).toEqual([[strategyContract('SP', '202706', 2)]])
    await form.find('[data-field="contract_name"] input').setValue('')
    await form.find('[data-action="submit-strategy"]').trigger('click')
    await flushPromises()
    expect(form.text()).toContain('Name is required')
    await form.find('[data-field="contract_name"] input').setValue('X')
    await flushPromises()
    expect(form.text()).not.toContain('Name is required')
  })

  it('a new leg made before the enum mappings arrived takes their defaults once they come', async () => {
    view = mount(StrategyContractForm, {
      props: { initialValue: null, submitLabel: 'Go' },
      global: { plugins: [pinia, i18n], stubs: { BaseDataGrid: GridStub } },
      attachTo: document.body,
    })
    const choices = () => {
      const [leg] = view!.findComponent(GridStub).props('rowData') as { side: number; mode: number; hedge_flag: number }[]
      return [leg.side, leg.mode, leg.hedge_flag]
    }
    expect(choices()).toEqual([0, 0, 0])
    await import('@/stores/products').then(({ useProductStore }) => useProductStore().applySnapshot(snapshot as never))
    await flushPromises()
    expect(choices()).toEqual([0, 0, 1])
  })

  it('Remove takes the last leg, is disabled with one left, and a lone leg is never removed', async () => {
    const form = await mountForm(strategyContract('SP', '202706', 2))
    const legs = () => form.findComponent(GridStub).props('rowData') as unknown[]
    await form.find('[data-action="remove-leg"]').trigger('click')
    expect(legs()).toHaveLength(1)
    expect((form.find('[data-action="remove-leg"]').element as HTMLButtonElement).disabled).toBe(true)
    await (form.vm as unknown as { $: { setupState: { removeLeg: () => void } } }).$.setupState.removeLeg()
    expect(legs()).toHaveLength(1)
    expect(notices.at(-1)).toMatchObject({ kind: 'warning', content: 'At least one leg is required.' })
    await form.find('[data-action="add-leg"]').trigger('click')
    expect(legs()).toHaveLength(2)
    expect((legs()[1] as { invalid_fields: string[] }).invalid_fields).toEqual(['product', 'lots_multiplier', 'support_multiplier'])
  })
})
