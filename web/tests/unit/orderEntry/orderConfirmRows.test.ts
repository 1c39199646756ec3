import { describe, expect, it } from 'vitest'
import { t } from '@/i18n'
import type { NewOutrightOrder, NewStrategyOrder } from '@/shared/events.generated'
import { initialOrderDraft } from '@/components/order-entry/orderDraft'
import { outrightConfirmation, strategyConfirmation } from '@/components/order-entry/orderConfirmRows'
import { buildOutrightAddRequest } from '@/components/order-entry/orderRequests'
import { confirmButtonTone } from '@/confirm/orderConfirmLook'

const outright = (over: Partial<NewOutrightOrder>): NewOutrightOrder => ({
  trader_account: 'ACC1',
  exchange_name: 'CME',
  contract_name: 'ES',
  contract_date: '202612',
  order_type: 'limit',
  time_in_force: 'day',
  order_side: 'buy',
  lots: 3,
  price1: 101.25,
  open_close: 'open',
  hedge_flag: 'hedge',
  client_order_id: 'ann|1',
  is_fixed_price: true,
  ...over,
})
const rows = (details: { label: string; value: string | number }[] | undefined) => details?.map((d) => [d.label, d.value])

describe('the new-order confirmation', () => {
  it('lists side, symbol, account, type, qty, price and flags for a contract', () => {
    const options = outrightConfirmation(t, outright({}))
    expect(rows(options.details)).toEqual([
      ['Side', 'Buy'],
      ['Symbol', 'CME\\ES\\202612'],
      ['Account', 'ACC1'],
      ['Type', 'Limit'],
      ['Qty', 3],
      ['Price', '101.25'],
      ['H/S', 'H'],
      ['O/C', 'Open'],
    ])
    expect(options).toMatchObject({ side: 'buy', orderTypeLabel: 'Limit', detailSections: [] })
  })

  it.each<[Partial<NewOutrightOrder>, string]>([
    [{ order_type: 'market', price1: 0, is_fixed_price: false }, 'MKT'],
    [{ order_type: 'stop_limit', price1: 99, price2: 100 }, '99 / 100'],
    [{ order_type: 'stop_limit', price1: 0, price2: 100 }, '0 / 100'],
  ])('price of %j reads %s', (over, price) => {
    expect(outrightConfirmation(t, outright(over)).details?.find((d) => d.label === 'Price')?.value).toBe(price)
  })

  it('a TWAP order adds its schedule, switches as Enabled or Disabled', () => {
    const draft = { ...initialOrderDraft(), symbol: 'CME\\ES\\202612', accountId: 'A', extras: { ...initialOrderDraft().extras, twap: { fakFill: false } } }
    const payload = buildOutrightAddRequest(draft, { clientOrderId: 'c', twapChosen: true }).action.payload as NewOutrightOrder
    const [section] = outrightConfirmation(t, payload).detailSections ?? []
    expect(section.title).toBe('TWAP Schedule')
    expect(section.details).toHaveLength(13)
    expect(rows(section.details)?.slice(0, 4)).toEqual([
      ['TWAP Total Time (s)', 1800],
      ['TWAP Slice Time (s)', 120],
      ['Size Variation (%)', 30],
      ['FAK Fill', 'Disabled'],
    ])
  })

  it('a strategy lists strategy and legs, and no price', () => {
    const payload = {
      contract_name: 'SPR',
      contract_date: '20261218',
      order_type: 'market',
      order_side: 'sell',
      lots: 2,
      trader_accounts: ['A', 'B'],
      open_close: ['open', 'open'],
      hedge_flag: ['speculate', 'hedge'],
    } as NewStrategyOrder
    expect(rows(strategyConfirmation(t, payload).details)).toEqual([
      ['Side', 'Sell'],
      ['Strategy', 'SPR 20261218'],
      ['Legs', 2],
      ['Account', 'A, B'],
      ['Type', 'Market'],
      ['Qty', 2],
      ['H/S', 'S / H'],
      ['O/C', 'Open'],
    ])
  })

  it.each<[Parameters<typeof confirmButtonTone>[0], string]>([
    [{ actionKind: 'add', side: 'buy' }, 'success'],
    [{ actionKind: 'add', side: 'sell' }, 'error'],
    [{ actionKind: 'cancel', side: 'buy' }, 'error'],
    [{ actionKind: 'amend', side: null }, 'warning'],
    [{ actionKind: 'add', side: null }, 'primary'],
  ])('the confirm button of %j is %s', (request, tone) => {
    expect(confirmButtonTone(request)).toBe(tone)
  })
})
