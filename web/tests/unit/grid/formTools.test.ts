import { describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { compareTemporalValues, computeHeaderWidth } from '@/components/grid/gridColumnTools'
import {
  GRID_INVALID_CELL_CLASS,
  gridInvalidCellClassRules,
  isGridEmptyCellValue,
  requiredGridCellValidation,
  setGridInvalidField,
} from '@/components/grid/gridValidation'
import { useGridRowActions } from '@/components/grid/useGridRowActions'
import { useFormErrors } from '@/utils/useFormErrors'
import WarningIconButton from '@/components/panel/WarningIconButton.vue'

describe('compareTemporalValues', () => {
  it('sorts empties first, dates and epoch numbers together, other texts alphabetically', () => {
    const at = Date.parse('2024-03-01T10:00:00Z')
    const values = ['beta', at + 1, null, '2024-03-01T10:00:00Z', '  ', 'alpha', Number.NaN, at - 1]
    const sorted = [...values].sort(compareTemporalValues)
    expect(sorted.slice(0, 3).every((v) => v === null || v === '  ' || Number.isNaN(v))).toBe(true)
    expect(sorted.slice(3, 6)).toEqual([at - 1, '2024-03-01T10:00:00Z', at + 1])
    expect(sorted.slice(6)).toEqual(['alpha', 'beta'])
  })
})

it.each([
  ['Price', 110],
  ['  Qty  ', 82],
  ['', 152],
  [null, 152],
])('header "%s" is %i px wide', (name, width) => {
  expect(computeHeaderWidth(name)).toBe(width)
})

describe('cell validation', () => {
  it.each([
    [undefined, true],
    [null, true],
    ['', true],
    [' ', false],
    [0, false],
  ])('%j empty: %s', (value, empty) => {
    expect(isGridEmptyCellValue(value)).toBe(empty)
    expect(requiredGridCellValidation('needed')({ value })).toEqual(empty ? ['needed'] : null)
  })

  it('marks a cell invalid from its row or the extra test', () => {
    const rule = gridInvalidCellClassRules<{ invalid_fields?: string[]; qty?: number }>('price', (p) => p.data?.qty === 0)[GRID_INVALID_CELL_CLASS] as (p: any) => boolean
    expect(rule({ data: { invalid_fields: ['price'] } })).toBe(true)
    expect(rule({ data: { invalid_fields: ['qty'], qty: 1 } })).toBe(false)
    expect(rule({ data: { qty: 0 } })).toBe(true)
  })

  it('drops a row once its last invalid field is cleared', () => {
    const invalid = new Map<number, Set<string>>()
    setGridInvalidField(invalid, 2, 'price', true)
    setGridInvalidField(invalid, 2, 'qty', true)
    setGridInvalidField(invalid, 2, 'price', false)
    expect([...invalid.get(2)!]).toEqual(['qty'])
    setGridInvalidField(invalid, 2, 'qty', false)
    expect(invalid.has(2)).toBe(false)
  })
})

describe('useFormErrors', () => {
  it('a false checkbox is missing for the check, but watching it does not clear the error until it changes', async () => {
    const form = useFormErrors()
    const agreed = ref<boolean | null>(false)
    expect(form.validateRequired([{ key: 'agree', label: 'Agreement', value: agreed.value }, { key: 'name', label: 'Name', value: 'x' }])).toBe(false)
    expect(form.getError('agree')).toBe('Agreement is required')
    expect(form.getError('name')).toBeNull()
    form.watchField('agree', agreed)
    await nextTick()
    expect(form.hasErrors()).toBe(true)
    agreed.value = null
    await nextTick()
    expect(form.hasErrors()).toBe(true)
    agreed.value = false // a change to false counts as filled in
    await nextTick()
    expect(form.hasErrors()).toBe(false)
  })

  it.each([[['  ']], [[[]]], [[undefined]]])('treats %j as missing', ([value]) => {
    expect(useFormErrors().validateRequired([{ key: 'k', label: 'K', value }])).toBe(false)
  })

  it('clearAll empties every known message', () => {
    const form = useFormErrors()
    form.setError('a', 'bad')
    form.setError('b', 'worse')
    form.clearAll()
    expect(form.hasErrors()).toBe(false)
    expect(form.errors).toEqual({ a: null, b: null })
  })
})

describe('useGridRowActions', () => {
  it('ignores empty reorders and missing rows, and waits for each callback', async () => {
    const calls: string[] = []
    const onReorder = vi.fn(async () => {
      await Promise.resolve()
      calls.push('reordered')
    })
    const actions = useGridRowActions({ onReorder, onRemove: () => calls.push('removed') })
    await actions.handleReorder([])
    await actions.handleReorder(null)
    await actions.handleRemove(null)
    await actions.handleReorder([{ id: 'a' }])
    await actions.handleRemove({ id: 'a' })
    await actions.handleAdd(3) // no callback given: nothing happens
    expect(calls).toEqual(['reordered', 'removed'])
  })
})

describe('WarningIconButton', () => {
  it.each([
    ['micro', '14px', '11'],
    ['compact', '18px', '14'],
  ])('a %s button is %s square with a %s px icon, named by its label', (size, box, icon) => {
    const wrapper = mount(WarningIconButton, { props: { label: 'Stale quote', size: size as 'micro' | 'compact', testId: 'warn' } })
    const button = wrapper.get('[data-testid="warn"]')
    expect(button.attributes('aria-label')).toBe('Stale quote')
    expect(button.attributes('style')).toContain(`width: ${box}`)
    expect(button.attributes('style')).toContain(`height: ${box}`)
    expect(wrapper.get('svg').attributes('width')).toBe(icon)
  })
})
