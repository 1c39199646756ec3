// A press on a badge never reaches the cell under it, and the badge asks the ladder for
// what it stands for: cancel on a double click, only for an order the store holds.
import { describe, expect, it, vi } from 'vitest'
import type { Order } from '@/shared/events.generated'
import { BADGE_EVENTS, DomSideCell, type DomCellContext } from '@/components/dom/domCells'
import type { DomRow } from '@/components/dom/domLadderData'

const row = (buyWorking: Record<string, string>): DomRow => ({
  id: 'dom-99',
  buy: '6',
  price: 99,
  sell: '',
  contract_id: 'A\\B\\1',
  buyWorking,
  sellWorking: {},
  last_size: null,
  workingVersion: 1,
})

function cell(labels: Record<string, string>, stored: string[]) {
  const context: DomCellContext = {
    findOrder: (key) => (stored.includes(key) ? ({ client_order_id: key } as Order) : undefined),
    rowHeight: () => 18,
  }
  const c = new DomSideCell()
  const params = { value: '6', data: row(labels), side: 'buy', context, node: { rowIndex: 2 }, api: {} }
  c.init(params as never)
  const host = document.createElement('div')
  host.appendChild(c.getGui())
  document.body.appendChild(host)
  const reached = vi.fn()
  for (const name of ['click', 'mousedown', 'mouseup', 'dblclick', 'contextmenu', 'pointerdown']) host.addEventListener(name, reached)
  const asked = vi.fn()
  for (const name of Object.values(BADGE_EVENTS)) host.addEventListener(name, (e) => asked(name, (e as CustomEvent).detail))
  const badge = c.getGui().querySelector('button')!
  return { badge, reached, asked, volume: c.getGui().querySelector('.dom-side__volume')! }
}

describe('badge cells', () => {
  it('draws the first order with "⋮" for more, beside the volume', () => {
    const { badge, volume } = cell({ 'u|1': 'L2', 'u|2': 'L1' }, ['u|1'])
    expect([badge.textContent, badge.hidden, volume.textContent]).toEqual(['+L2⋮', false, '6'])
    expect(badge.className).toContain('dom-badge--limit')
    expect(cell({ 'u|3': 'S4' }, []).badge.className).toContain('dom-badge--stop')
    expect(cell({}, []).badge.hidden).toBe(true)
  })

  it('presses on a badge never reach the cell; a double click asks to cancel the stored order', () => {
    const { badge, reached, asked } = cell({ 'u|1': 'L2' }, ['u|1'])
    for (const name of ['mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu']) badge.dispatchEvent(new MouseEvent(name, { bubbles: true, button: 0 }))
    badge.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(reached).not.toHaveBeenCalled()
    expect(asked).toHaveBeenCalledWith(BADGE_EVENTS.cancel, { clientOrderId: 'u|1' })
  })

  it('a badge whose order the store does not hold cancels nothing on a double click', () => {
    const { badge, asked } = cell({ 'u|9': 'L2' }, [])
    badge.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    expect(asked).not.toHaveBeenCalled()
    expect(badge.className).toContain('dom-badge--inert')
  })

  it('Enter on the badge opens its list for the keyboard', () => {
    const { badge, asked } = cell({ 'u|1': 'L2' }, ['u|1'])
    badge.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    expect(asked).toHaveBeenCalledWith(BADGE_EVENTS.menu, expect.objectContaining({ labels: [['u|1', 'L2']], byKeyboard: true, side: 'buy' }))
  })
})
