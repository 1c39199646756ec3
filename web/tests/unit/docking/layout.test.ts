import { describe, expect, it } from 'vitest'
import { normalizeDockviewDefaultPanels, normalizeSerializedDockviewLayout, unrestorableReason, type SerializedLayout } from '@/dockview/layout'

const known = new Set(['orders', 'watchlist'])
const leaf = (id: string, views: string[]) => ({ type: 'leaf', size: 100, data: { id, views, activeView: views[0] } })
const layout = (root: unknown, panels: Record<string, unknown>) =>
  ({ grid: { root, width: 800, height: 600, orientation: 'HORIZONTAL' }, panels, activeGroup: '1' }) as unknown as SerializedLayout
const panel = (id: string, contentComponent = 'orders') => ({ id, contentComponent, title: id })

describe('restorable layouts', () => {
  it.each([
    ['two groups of known panels', layout({ type: 'branch', size: 600, data: [leaf('1', ['a']), leaf('2', ['b'])] }, { a: panel('a'), b: panel('b', 'watchlist') }), null],
    ['no grid', { panels: {} }, 'not a layout'],
    ['a plain text', 'garbage', 'not a layout'],
    ['a leaf without views', layout({ type: 'branch', size: 1, data: [{ type: 'leaf', size: 1, data: { id: '1' } }] }, {}), 'a group without id or views'],
    ['a node of unknown type', layout({ type: 'tree', size: 1, data: [] }, {}), 'a grid node of unknown type'],
    ['a tab of a missing panel', layout({ type: 'branch', size: 1, data: [leaf('1', ['a', 'ghost'])] }, { a: panel('a') }), 'a tab of unknown panel "ghost"'],
    ['a panel of an unknown screen', layout({ type: 'branch', size: 1, data: [leaf('1', ['a'])] }, { a: panel('a', 'chart3d') }), 'panel "a" of unknown kind "chart3d"'],
    ['one panel in two groups', layout({ type: 'branch', size: 1, data: [leaf('1', ['a']), leaf('2', ['a'])] }, { a: panel('a') }), 'panel "a" in two places'],
  ])('%s', (_name, candidate, reason) => {
    expect(unrestorableReason(candidate, known)).toBe(reason)
  })
})

describe('normalisation', () => {
  it('gives every panel without a tab renderer the editable tab and keeps the rest', () => {
    const restored = normalizeSerializedDockviewLayout(layout(leaf('1', ['a', 'b']), { a: panel('a'), b: { ...panel('b'), tabComponent: 'Other', params: { x: 1 } } }))
    expect(restored.panels.a.tabComponent).toBe('EditableTab')
    expect(restored.panels.b).toEqual({ ...panel('b'), tabComponent: 'Other', params: { x: 1 } })
    expect(normalizeSerializedDockviewLayout(null)).toBeNull()
    expect(normalizeDockviewDefaultPanels(undefined)).toEqual([])
    expect(normalizeDockviewDefaultPanels([{ id: 'x', component: 'orders', title: 'X' }])[0].tabComponent).toBe('EditableTab')
  })
})
