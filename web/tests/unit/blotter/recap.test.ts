import { describe, expect, it } from 'vitest'
import { recordsToRecapGridRows, RECAP_TEMPLATES } from '@/components/recap/recapAggregation'
import { orderRowsToLegRecapRecords, orderRowsToRecapRecords, tradeRowsToRecapRecords } from '@/components/recap/recapRows'

const orderRow = (id: string, fields: Record<string, unknown>) => ({ id, seq: 1, order: { contract_id: 'X\\F\\1', trader_account: 'A', side: 'buy', ...fields } }) as any
const fillRow = (seq: number, fields: Record<string, unknown>) => ({ id: `f${seq}`, seq, fill: { contract_id: 'X\\F\\1', qty: 1, side: 'buy', ...fields } }) as any

describe('recap', () => {
  it('filled 2 @ 10 and 3 @ 20 give 5 @ 16; an order with nothing filled is left out', () => {
    const records = orderRowsToRecapRecords([
      orderRow('a', { amount_filled: 2, average_price: 10 }),
      orderRow('b', { amount_filled: 3, average_price: 20 }),
      orderRow('c', { amount_filled: 0, average_price: 99 }),
    ])
    const { groupBy, metrics } = RECAP_TEMPLATES.orders[0]
    const rows = recordsToRecapGridRows(records, groupBy, metrics)
    expect(rows).toHaveLength(1)
    expect(rows[0].values).toEqual({ account: 'A', contract: 'X\\F\\1', side: 'buy', filled: 5, avgPrice: 16 })
    expect(rows[0].children.map((r) => r.id)).toEqual(['a', 'b'])
    expect(rows[0].id).toBe('__recap-aggregate-0-A\u001fX\\F\\1\u001fbuy')
  })

  it('prices without positive weights take the plain average; a metric without numbers is null', () => {
    const records = [
      { id: '1', values: { contract: 'C', price: 10, qty: 0, commission: null } },
      { id: '2', values: { contract: 'C', price: 20, qty: null, commission: null } },
    ]
    expect(recordsToRecapGridRows(records, ['contract'], ['price', 'commission'])[0].values).toEqual({ contract: 'C', price: 15, commission: null })
  })

  it('groups sort by their key; fills without a quantity are left out', () => {
    const records = tradeRowsToRecapRecords([fillRow(1, { side: 'sell', price: 5 }), fillRow(2, { price: 6 }), fillRow(3, { qty: 0 })])
    expect(recordsToRecapGridRows(records, ['side'], ['qty']).map((r) => [r.values.side, r.values.qty])).toEqual([
      ['buy', 1],
      ['sell', 1],
    ])
  })

  it('leg records only for an original order whose fills trade two contracts', () => {
    const selected = [orderRow('s', { original_order_id: ' O1 ', related_order_id: 'R' }), orderRow('t', { original_order_id: 'O2' })]
    const fills = [
      fillRow(1, { original_order_id: 'O1', contract_id: 'X\\F\\1', price: 1 }),
      fillRow(2, { original_order_id: 'O1', contract_id: 'X\\F\\2', price: 2 }),
      fillRow(3, { original_order_id: 'O2', contract_id: 'X\\F\\1' }),
      fillRow(4, { original_order_id: 'O2', contract_id: 'X\\F\\1' }),
      fillRow(5, { original_order_id: 'O1', contract_id: 'X\\F\\3', qty: 0 }),
    ]
    const legs = orderRowsToLegRecapRecords(selected, fills)
    expect(legs.map((l) => [l.id, l.values.relatedOrderId, l.values.originalOrderId, l.values.contract])).toEqual([
      ['leg-fill-1', 'R', 'O1', 'X\\F\\1'],
      ['leg-fill-2', 'R', 'O1', 'X\\F\\2'],
    ])
  })
})
