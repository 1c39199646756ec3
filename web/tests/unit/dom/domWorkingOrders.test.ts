import { describe, expect, it } from 'vitest'
import type { Order, OrderWithSeq } from '@/shared/events.generated'
import { WorkingOrdersByPrice, amendTarget, dragTargetRow, isShownOnLadder, workingOrderLabel } from '@/components/dom/domWorkingOrders'

const C = 'SGX\\FEF\\202612'
const order = (over: Partial<Order> = {}): Order =>
  ({ contract_id: C, client_order_id: 'ann|1', side: 'buy', order_type: 'limit', status: 'working', qty: 3, remaining_qty: 3, price1: '99', ...over }) as Order
let seq = 0
const v = (o: Order): OrderWithSeq => ({ seq: ++seq, order: o }) as OrderWithSeq

describe('badge labels', () => {
  it.each([
    ['a limit buy of 3 with 2 remaining', order({ remaining_qty: 2 }), 'L2'],
    ['a stop', order({ order_type: 'stop', qty: 4 }), 'S4'],
    ['a stop limit', order({ order_type: 'stop_limit', qty: 1 }), 'SL1'],
    ['a market order', order({ order_type: 'market', qty: 7 }), '7'],
  ])('%s reads %s', (_name, o, label) => {
    expect(workingOrderLabel(o)).toBe(label)
  })
})

describe('which orders sit on the ladder', () => {
  it.each([
    ['working', order(), true],
    ['part filled, status in odd case and spaces', order({ status: ' Part_Filled ' as Order['status'] }), true],
    ['price from price when price1 is missing', order({ price1: null, price: 99 }), true],
    ['only an order id', order({ client_order_id: null, order_id: 'O1' }), true],
    ['another contract', order({ contract_id: 'X\\Y\\1' }), false],
    ['filled', order({ status: 'filled' }), false],
    ['nothing remaining', order({ remaining_qty: 0 }), false],
    ['no price', order({ price1: 'abc', price: null }), false],
    ['no id', order({ client_order_id: ' ', order_id: null }), false],
  ])('%s: %s', (_name, o, shown) => {
    expect(isShownOnLadder(o, C)).toBe(shown)
  })
})

describe('working orders by price', () => {
  it('rebuilds from the store and follows each batch, reporting the prices touched', () => {
    const w = new WorkingOrdersByPrice()
    const first = v(order())
    const stop = v(order({ client_order_id: 'ann|2', side: 'sell', order_type: 'stop', price1: '101', qty: 2 }))
    w.rebuild([first, stop, v(order({ client_order_id: 'other', contract_id: 'X\\Y\\1' }))], C)
    expect(w.version).toBe(1)
    expect([...w.byPrice.keys()]).toEqual([99, 101])
    expect(Object.fromEntries(w.byPrice.get(101)!.sell)).toEqual({ 'ann|2': 'S2' })

    const partly = v(order({ status: 'part_filled', remaining_qty: 2 }))
    expect([...w.apply([{ prev: first, next: partly }])]).toEqual([99])
    expect(w.byPrice.get(99)!.buy.get('ann|1')).toBe('L2')

    const moved = v(order({ status: 'working', remaining_qty: 2, price1: '98.5' }))
    expect([...w.apply([{ prev: partly, next: moved }])].sort()).toEqual([98.5, 99])
    expect(w.byPrice.has(99)).toBe(false)

    const filled = v(order({ status: 'filled', remaining_qty: 0, price1: '98.5' }))
    expect([...w.apply([{ prev: moved, next: filled }])]).toEqual([98.5])
    expect(w.byPrice.has(98.5)).toBe(false)
    expect(w.version).toBe(4)
    expect(w.apply([{ prev: null, next: v(order({ contract_id: 'X\\Y\\1' })) }]).size).toBe(0)
    expect(w.version).toBe(4)
  })

  it('two orders at one price and side are both kept', () => {
    const w = new WorkingOrdersByPrice()
    w.rebuild([v(order()), v(order({ client_order_id: 'ann|3', remaining_qty: 1 }))], C)
    expect(Object.fromEntries(w.byPrice.get(99)!.buy)).toEqual({ 'ann|1': 'L3', 'ann|3': 'L1' })
  })
})

describe('dragging a badge', () => {
  const rows = [100.5, 100, 99.5, 99, Number.NaN].map((price) => ({ price }))
  it.each([
    ['two rows down from 100', 1, 36, 18, 3, 99],
    ['no height known: 18 px rows', 1, 37, null, 3, 99],
    ['released on its own row', 1, 5, 18, 1, null],
    ['past the end is kept on the last row (a filler)', 1, 500, 18, 4, null],
    ['above the top is kept on the first row', 1, -500, 18, 0, 100.5],
  ])('%s', (_name, start, dy, height, index, price) => {
    const target = dragTargetRow(start, dy, height, rows.length)
    expect(target).toBe(index)
    expect(amendTarget(rows[start].price, rows[target])).toBe(price)
  })
})
