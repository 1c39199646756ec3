import { describe, expect, it } from 'vitest'
import {
  OPEN_CLOSE_OPTIONS,
  ORDER_TYPE_OPTIONS,
  UI_TO_CANONICAL_ORDER_TYPE,
  resolveCanonicalHedgeFlag,
  resolveCanonicalOpenClose,
} from '@/utils/orderConstants'

describe('canonical resolution', () => {
  it.each([
    ['speculate', 'speculate'],
    ['hedge', 'hedge'],
    ['arbitrage', 'arbitrage'],
    ['Hedge', 'speculate'],
    [null, 'speculate'],
    [3, 'speculate'],
  ])('hedge flag %s gives %s', (input, flag) => {
    expect(resolveCanonicalHedgeFlag(input)).toBe(flag)
  })

  it.each([
    ...OPEN_CLOSE_OPTIONS.map((o): [unknown, string] => [o.value, o.value]),
    ['closetoday', 'close_today'],
    ['openclose', 'open_close'],
    ['closeopen', 'close_open'],
    ['Close', 'auto'],
    ['toString', 'auto'],
    [undefined, 'auto'],
  ])('open/close %s gives %s', (input, value) => {
    expect(resolveCanonicalOpenClose(input)).toBe(value)
  })
})

it('every order type offered on screen maps to a canonical type, and TWAP is not offered', () => {
  expect(ORDER_TYPE_OPTIONS.map((o) => UI_TO_CANONICAL_ORDER_TYPE[o.value])).toEqual([
    'market',
    'limit',
    'stop',
    'stop_limit',
    'trailing_stop',
  ])
})
