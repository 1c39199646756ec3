import { describe, expect, it } from 'vitest'
import { mergeAccounts, readRevision } from '@/utils/accountSnapshot'

describe('trading-account snapshot', () => {
  it.each([
    [5, 5],
    [5.9, 5],
    [' 7 ', 7],
    ['7a', 0],
    [Number.NaN, 0],
    [null, 0],
  ])('reads revision %j as %s', (value, expected) => expect(readRevision(value)).toBe(expected))

  it('merges accounts trimmed, without blanks or repeats, first occurrence first', () => {
    expect(mergeAccounts([' A1 ', 'A1', '', 'B2', 7])).toEqual(['A1', 'B2'])
    expect(mergeAccounts(null)).toEqual([])
  })
})
