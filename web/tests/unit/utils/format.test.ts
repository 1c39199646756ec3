import { describe, expect, it } from 'vitest'
import {
  formatEpochMillisToLocalDateTimeWithMs,
  formatTickAlignedPrice,
  formatTickAlignedSignedPrice,
  formatUtcIsoToLocalDateTime,
  formatUtcIsoToLocalTime,
  fractionDigitsFromTickSize,
} from '@/utils/format'

describe('fractionDigitsFromTickSize', () => {
  it.each([
    [0.25, 2],
    [0.005, 3],
    [0.125, 3],
    [0.5, 1],
    [1, 0],
    [25, 0],
    [0.0001, 4],
    [0.000000001, 8],
    [0, null],
    [-0.25, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [null, null],
  ])('%s gives %s', (tick, decimals) => {
    expect(fractionDigitsFromTickSize(tick)).toBe(decimals)
  })
})

describe('tick-aligned prices', () => {
  it.each([
    [101.5, 2, undefined, '101.50'],
    [101.5, null, undefined, '101.5'],
    [101.5, -1, undefined, '101.5'],
    [101.456, 0, undefined, '101'],
    [null, 2, undefined, '--'],
    [Number.NaN, 2, 'n/a', 'n/a'],
    [Number.NEGATIVE_INFINITY, 2, undefined, '--'],
  ])('formatTickAlignedPrice(%s, %s, %s) is %s', (price, decimals, fallback, text) => {
    expect(formatTickAlignedPrice(price, decimals, fallback)).toBe(text)
  })

  it.each([
    [-0.25, 2, '-0.25'],
    [0, 2, '+0.00'],
    [1.5, 2, '+1.50'],
    [-3, null, '-3'],
    [undefined, 2, '--'],
  ])('formatTickAlignedSignedPrice(%s, %s) is %s', (price, decimals, text) => {
    expect(formatTickAlignedSignedPrice(price, decimals)).toBe(text)
  })
})

describe('local time texts', () => {
  it.each([undefined, null, '', 'not a time'])('%s gives the fallback', (input) => {
    expect(formatUtcIsoToLocalTime(input)).toBe('--')
    expect(formatUtcIsoToLocalDateTime(input, 'none')).toBe('none')
  })

  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY, null])('epoch %s gives the fallback', (millis) => {
    expect(formatEpochMillisToLocalDateTimeWithMs(millis)).toBe('--')
  })

  it('shows 24-hour times with two-digit parts and three-digit milliseconds', () => {
    const at = new Date(2024, 0, 5, 14, 3, 9, 7) // local time
    expect(formatUtcIsoToLocalTime(at.toISOString())).toMatch(/14\D03\D09/)
    const dateTime = formatUtcIsoToLocalDateTime(at.toISOString())
    expect(dateTime).toContain('2024')
    expect(dateTime).toMatch(/01\D05|05\D01/)
    expect(formatEpochMillisToLocalDateTimeWithMs(at.getTime())).toBe(`${dateTime}.007`)
  })
})
