import { describe, expect, it } from 'vitest'
import { checkTwapSchedule, toTwapOrderParams, twapAlgoTypeOptions, withTwapDefaults, type TwapDraft } from '@/components/order-entry/twapOrder'

describe('the TWAP schedule check', () => {
  it.each<[string, number | null, TwapDraft, ReturnType<typeof checkTwapSchedule>]>([
    ['1 lot over 1800 s in 120 s slices', 1, { totalTimeSeconds: 1800, sliceTimeSeconds: 120 }, 'singleLot'],
    ['1 lot in one 120 s slice', 1, { totalTimeSeconds: 120, sliceTimeSeconds: 120 }, null],
    ['1 lot with the defaults (15 slices)', 1, {}, 'singleLot'],
    ['10 lots in 15 slices', 10, { totalTimeSeconds: 1800, sliceTimeSeconds: 120 }, null],
    ['10 lots in 7 s slices (not whole)', 10, { totalTimeSeconds: 1800, sliceTimeSeconds: 7 }, 'invalid'],
    ['10 lots in one slice', 10, { totalTimeSeconds: 120, sliceTimeSeconds: 120 }, 'invalid'],
    ['size variation 100 %', 10, { orderSizeVariationPercent: 100 }, 'invalid'],
    ['size variation 99 %', 10, { orderSizeVariationPercent: 99 }, null],
    ['size variation above its range', 10, { orderSizeVariationPercent: 101 }, 'invalid'],
    ['a fractional initial offset', 10, { initialOffset: 1.5 }, 'invalid'],
    ['a total time below 1', 10, { totalTimeSeconds: 0.5, sliceTimeSeconds: 0.25 }, 'invalid'],
    ['a value pasted as text', 10, { totalTimeSeconds: '1800' as unknown as number }, 'invalid'],
    ['no quantity', null, {}, 'invalid'],
    ['quantity 0', 0, {}, 'invalid'],
    ['empty members take their defaults', 10, { totalTimeSeconds: null, fakFill: null }, null],
    ['FAK with the defaults', 10, { algoType: 1 }, null],
    ['FAK with retry time 0', 10, { algoType: 1, fakRetryTime: 0 }, 'invalid'],
    ['FAK with soft reject limit 0', 10, { algoType: 1, softRejectLimit: 0 }, 'invalid'],
    ['FAK with reject wait 0', 10, { algoType: 1, rejectWaitTimeSeconds: 0 }, 'invalid'],
    ['FAK with last slice retry 0 and offset 0', 10, { algoType: 1, lastSliceRetryTime: 0, fakOffset: 0, timeExtensionPercent: 0 }, null],
    ['standard algo with retry time 0', 10, { algoType: 0, fakRetryTime: 0, softRejectLimit: 0 }, null],
  ])('%s', (_case, qty, draft, problem) => {
    expect(checkTwapSchedule(draft, qty)).toBe(problem)
  })
})

describe('the TWAP wire form', () => {
  it('carries all thirteen members, defaults for the empty ones', () => {
    expect(toTwapOrderParams({ sliceTimeSeconds: 60, fakFill: false })).toEqual({
      total_time_seconds: 1800,
      slice_time_seconds: 60,
      order_size_variation_percent: 30,
      fak_fill: false,
      initial_offset: 1,
      slice_time_variation_percent: 10,
      algo_type: 0,
      fak_retry_time: 1,
      last_slice_retry_time: 0,
      fak_offset: 1,
      soft_reject_limit: 1,
      reject_wait_time_seconds: 5,
      time_extension_percent: 30,
    })
    expect(withTwapDefaults(undefined).totalTimeSeconds).toBe(1800)
  })

  it('offers the metadata algo types sorted, else only 0', () => {
    expect(twapAlgoTypeOptions({ '1': 'FAK', '0': ' Standard ', x: 'junk', '-1': 'neg' })).toEqual([
      { value: 0, label: 'Standard' },
      { value: 1, label: 'FAK' },
    ])
    expect(twapAlgoTypeOptions({ '2': '' })).toEqual([{ value: 2, label: '2' }])
    expect(twapAlgoTypeOptions(null)).toEqual([{ value: 0, label: '0' }])
  })
})
