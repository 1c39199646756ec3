import { describe, expect, it } from 'vitest'
import { mergeAccounts, readRevision } from '@/utils/accountSnapshot'

describe('trading-account snapshot', () => {
  it.each([
    [5, 5n],
    [5.9, 5n],
    ['18446744073709551615', 18446744073709551615n],
    [' 7 ', 7n],
    ['7a', 0n],
    [Number.NaN, 0n],
    [null, 0n],
  ])('reads revision %j as %s', (value, expected) => expect(readRevision(value)).toBe(expected))

  it('merges accounts trimmed, without blanks or repeats, first occurrence first', () => {
    expect(mergeAccounts([' A1 ', 'A1', '', 'B2', 7])).toEqual(['A1', 'B2'])
    expect(mergeAccounts(null)).toEqual([])
  })
})
