import { describe, expect, it, vi } from 'vitest'
import type { GridApi } from 'ag-grid-community'
import { withHeaderTooltips } from '@/components/grid/gridLook'
import { withFitColumnsItem, type MenuAction, type MenuEntry } from '@/components/grid/gridContextMenu'
import { handleReadOnlyGridKeyboardShortcut } from '@/components/grid/gridKeyboard'

describe('header tooltips', () => {
  it('fills leaf columns from header name or field, keeps set ones, leaves groups alone', () => {
    const defs = withHeaderTooltips([
      { field: 'a', headerName: 'Alpha' },
      { field: 'b' },
      { field: 'c', headerTooltip: '' },
      { field: 'd', headerName: 'D', headerTooltip: 'custom' },
      { cellRenderer: 'x' },
      { headerName: 'Group', children: [{ field: 'e' }] },
    ])
    expect(defs.map((d) => ('headerTooltip' in d ? d.headerTooltip : undefined))).toEqual([
      'Alpha',
      'b',
      '',
      'custom',
      undefined,
      undefined,
    ])
    expect((defs[5] as { children: { headerTooltip?: string }[] }).children[0].headerTooltip).toBe('e')
  })
})

describe('header menu', () => {
  const fit: MenuAction = { key: 'fit-columns', label: 'Fit', action: () => {} }
  const item = (key: string): MenuAction => ({ key, label: key, action: () => {} })
  const keys = (entries: MenuEntry[]) => entries.map((e) => (e === 'separator' ? '|' : e.key))

  it.each([
    [['pin', 'auto-size-this', 'auto-size-all', 'reset'], ['pin', 'auto-size-this', 'auto-size-all', 'fit-columns', 'reset']],
    [['auto-size-all', 'auto-size-this', 'reset'], ['auto-size-all', 'auto-size-this', 'fit-columns', 'reset']],
    [['reset'], ['fit-columns', '|', 'reset']],
  ])('places the fit item after the later auto-size item: %j', (given, expected) => {
    expect(keys(withFitColumnsItem(given.map(item), fit))).toEqual(expected)
  })
})

describe('read-only table shortcuts', () => {
  const grid = () => ({ selectAll: vi.fn(), getSelectedNodes: vi.fn(() => []) }) as unknown as GridApi & { selectAll: ReturnType<typeof vi.fn> }
  const key = (k: string, init: KeyboardEventInit = { ctrlKey: true }, target: EventTarget = document.body) => {
    const event = new KeyboardEvent('keydown', { key: k, cancelable: true, ...init })
    Object.defineProperty(event, 'target', { value: target })
    return event
  }

  it.each([
    ['a', { ctrlKey: true }, true, true],
    ['A', { metaKey: true }, true, true],
    ['v', { ctrlKey: true }, true, false],
    ['a', {}, false, false],
    ['a', { altKey: true }, false, false],
  ])('%s with %j: prevented %s, selects all %s', (k, mods, prevented, selects) => {
    const api = grid()
    const event = key(k, mods)
    handleReadOnlyGridKeyboardShortcut({ api, event })
    expect(event.defaultPrevented).toBe(prevented)
    expect(api.selectAll).toHaveBeenCalledTimes(selects ? 1 : 0)
  })

  it('leaves text inputs alone', () => {
    const api = grid()
    const event = key('a', { ctrlKey: true }, document.createElement('input'))
    handleReadOnlyGridKeyboardShortcut({ api, event })
    expect(event.defaultPrevented).toBe(false)
  })
})
