import { describe, expect, it } from 'vitest'
import { failureText } from '@/errors/failureText'
import { compareConnections } from '@/utils/brokerConnectionOrder'
import type { BrokerConnectionRecord } from '@/api/types'

describe('failure text', () => {
  it.each([
    ['plain text', 'plain text'],
    [{ errorCode: 'IN0001', errorMsg: 'Invalid mode name', message: 'other' }, 'Invalid mode name'],
    [new Error('boom'), 'boom'],
    [{ errorMsg: 7 }, '[object Object]'],
    [undefined, 'undefined'],
  ])('%j gives %j', (failure, text) => expect(failureText(failure)).toBe(text))
})

describe('broker connection order', () => {
  const record = (connection_id: string, display_name: string) => ({ connection_id, display_name }) as BrokerConnectionRecord

  it('sorts by display name as people read it, ties by id bytewise', () => {
    const list = [record('b', 'Zeta'), record('B', 'alpha'), record('a', 'Alpha'), record('c', 'alpha')]
    expect(list.sort(compareConnections).map((r) => `${r.display_name}/${r.connection_id}`)).toEqual([
      'alpha/B',
      'alpha/c',
      'Alpha/a',
      'Zeta/b',
    ])
  })
})
