import { describe, expect, it } from 'vitest'
import {
  acceptedContract,
  initialContract,
  readSavedDomState,
  resolveAccount,
  resolveDomRouter,
  restoreDomChoices,
  routeNote,
} from '@/components/dom/domPanelState'

describe('contract rules', () => {
  it.each([
    [' X\\Y\\2603 ', 'X\\Y\\2603'],
    ['X\\Y', null],
    ['X', null],
    ['X\\ \\2603', null],
    ['X\\Y\\2603\\1', null],
    ['', null],
    [42, null],
  ])('picker value %j applies %j', (value, applied) => {
    expect(acceptedContract(value)).toBe(applied)
  })

  it('starts from the own contract, else the docking parameters, trimmed', () => {
    expect(initialContract(' A\\B\\1 ', { contractId: 'C\\D\\2' })).toBe('A\\B\\1')
    expect(initialContract('  ', { contractId: ' C\\D\\2 ' })).toBe('C\\D\\2')
    expect(initialContract(undefined, undefined)).toBeNull()
  })
})

describe('account and router', () => {
  it('keeps a listed account, else falls back to the first', () => {
    expect([resolveAccount(['a', 'b'], 'b'), resolveAccount(['a', 'b'], 'gone'), resolveAccount(['a'], null), resolveAccount([], 'x')]).toEqual([
      'b',
      'a',
      'a',
      null,
    ])
  })

  it.each([
    [[], 'c1', null],
    [['c1'], null, 'c1'],
    [['c1', 'c2'], 'c2', 'c2'],
    [['c1', 'c2'], 'c9', null],
    [['c1', 'c2'], null, null],
  ])('routers %j with %j keep %j', (routers, current, kept) => {
    expect(resolveDomRouter(routers, current)).toBe(kept)
  })

  it('names the connection orders go through when it is not the chosen router', () => {
    expect(routeNote('cqg-1', 'cqg-2')).toEqual({ key: 'differs', name: 'cqg-1' })
    expect(routeNote('cqg-1', null)).toEqual({ key: 'orderRoute', name: 'cqg-1' })
    expect(routeNote('cqg-1', 'cqg-1')).toBeNull()
    expect(routeNote(null, 'cqg-2')).toBeNull()
  })
})

describe('restoring the saved state', () => {
  const routersOf = (account: string) => (account === 'acc' ? ['r1', 'r2'] : [])
  it.each([
    ['all of it when nothing is set', { contractId: 'A\\B\\1', accountId: 'acc', connectionId: 'r2' }, null, { contractId: 'A\\B\\1', accountId: 'acc', connectionId: 'r2' }],
    ['a router the account no longer has is dropped', { contractId: null, accountId: 'acc', connectionId: 'r9' }, null, { contractId: null, accountId: 'acc', connectionId: null }],
    ['the contract set already stays', { contractId: 'A\\B\\1', accountId: null, connectionId: null }, 'Z\\Z\\9', { contractId: 'Z\\Z\\9', accountId: null, connectionId: null }],
    ['a saved product is no contract', { contractId: 'A\\B', accountId: null, connectionId: 'r1' }, null, { contractId: null, accountId: null, connectionId: null }],
  ])('%s', (_name, saved, current, expected) => {
    expect(restoreDomChoices(saved, { contractId: current }, routersOf)).toEqual(expected)
  })

  it('reads a damaged saved state as empty choices', () => {
    expect(readSavedDomState(null)).toEqual({ contractId: null, accountId: null, connectionId: null })
    expect(readSavedDomState({ contractId: ' A\\B\\1 ', accountId: 7, connectionId: '' })).toEqual({ contractId: 'A\\B\\1', accountId: null, connectionId: null })
  })
})
