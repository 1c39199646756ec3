import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { mergeAccounts, readRevision, useTradingAccountsStore } from '@/stores/tradingAccounts'
import { useWsConnectionStore } from '@/stores/wsConnection'
import { useAuthStore } from '@/stores/auth'
import { useModeStore } from '@/stores/mode'
import { REFRESH_INTERVAL_MS, useBrokerConnectionsStore } from '@/stores/brokerConnections'
import { setErrorNotifier } from '@/errors/notify'

/** A command whose replies the test releases by hand, in any order. */
function heldReplies(cmd: string) {
  const pending: ((value: unknown) => void)[] = []
  mockShell.handle(cmd, () => new Promise((resolve) => pending.push(resolve)))
  return pending
}

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setErrorNotifier(() => undefined)
})
afterEach(() => setErrorNotifier(null))

const snapshot = (revision: unknown, accounts: string[]) => ({ revision, merged_accounts: accounts, accounts_by_connection: {} })

describe('trading accounts', () => {
  it.each([
    [5, 5n],
    [5.9, 5n],
    ['18446744073709551615', 18446744073709551615n],
  ])('reads revision %j as %s', (value, expected) => expect(readRevision(value)).toBe(expected))

  it('merges accounts trimmed, without blanks or repeats, first occurrence first', () => {
    expect(mergeAccounts([' A1 ', 'A1', '', 'B2'])).toEqual(['A1', 'B2'])
  })

  it('drops a reply of a lower revision that arrives late', async () => {
    const replies = heldReplies('list_trading_accounts')
    const store = useTradingAccountsStore()
    const a = store.load()
    const b = store.load()
    replies[1](snapshot(6, ['B']))
    await b
    replies[0](snapshot(5, ['A']))
    await a
    expect([store.revision, store.accounts, store.loading]).toEqual([6n, ['B'], false])
  })

  it('with equal revisions the later request wins, even when it arrives first', async () => {
    const replies = heldReplies('list_trading_accounts')
    const store = useTradingAccountsStore()
    const a = store.load()
    const b = store.load()
    replies[1](snapshot(5, ['later']))
    await b
    expect(store.loading).toBe(true)
    replies[0](snapshot(5, ['earlier']))
    await a
    expect(store.accounts).toEqual(['later'])
  })
})

describe('worker connection status', () => {
  it('ping statistics make an unknown status connected; a later status event replaces it', () => {
    const store = useWsConnectionStore()
    store.apply({ rttMs: 12, consecutiveMissedPongs: 0, totalMissedPongs: 2 })
    expect([store.status, store.rttMs, store.missedPongs]).toEqual(['connected', 12, 2])
    store.apply({ status: 'reconnecting', reason: 'ping_timeout' })
    expect([store.status, store.reason]).toEqual(['reconnecting', 'ping_timeout'])
  })

  it('listens to telemetry from its first start only', async () => {
    const store = useWsConnectionStore()
    await store.start()
    await store.start()
    expect(mockShell.listenerCount('trade:ws:telemetry')).toBe(1)
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    mockShell.emit('trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: 'failed' } })
    await vi.waitFor(() => expect(store.status).toBe('failed'))
  })
})

describe('auth', () => {
  it('keeps a login reply with token and user, then loads the trading accounts', async () => {
    mockShell.handle('login', () => ({ username: 'ann', token: 't1' }))
    mockShell.handle('list_trading_accounts', () => snapshot(1, ['ACC']))
    const auth = useAuthStore()
    await auth.login({ username: 'ann', password: 'p', remember_credentials: false })
    expect([auth.isSignedIn, auth.user, useTradingAccountsStore().accounts]).toEqual([true, { username: 'ann', traderAccs: [] }, ['ACC']])
  })

  it('a reply without a token changes nothing; the session is queried only until one query completed', async () => {
    mockShell.handle('login', () => ({ username: 'ann', token: '' }))
    mockShell.handle('get_session', () => null)
    const auth = useAuthStore()
    await auth.login({ username: 'ann', password: 'p', remember_credentials: false })
    expect([auth.isSignedIn, auth.initialized, auth.username]).toEqual([false, false, 'Guest'])
    await auth.load()
    await auth.load()
    expect(mockShell.calls.filter((c) => c.cmd === 'get_session')).toHaveLength(1)
    expect(auth.initialized).toBe(true)
  })
})

describe('mode', () => {
  it('holds the failure text and lets only one load run', async () => {
    const replies = heldReplies('get_mode_manifest')
    const mode = useModeStore()
    const first = mode.load()
    await mode.load()
    expect(mockShell.calls).toHaveLength(1)
    replies[0](undefined)
    await first
    mockShell.handle('get_mode_manifest', () => {
      throw { errorCode: 'IN0001', errorMsg: 'Invalid mode name', errorAction: null, errorFields: [] }
    })
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(mode.load(true)).rejects.toMatchObject({ errorCode: 'IN0001' })
    expect([mode.error, mode.productName, mode.loading]).toEqual(['Invalid mode name', 'Vozira Kelvo', false])
  })
})

describe('broker connections', () => {
  const record = (id: string, name: string, status: string) => ({ connection_id: id, display_name: name, status })

  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('refreshes every 2 s only while a connection is live, and keeps the list sorted by name', async () => {
    let list = [record('2', 'beta', 'configured'), record('1', 'alpha', 'disconnected')]
    mockShell.handle('list_broker_connections', () => list)
    mockShell.handle('connect_broker_connection', () => record('2', 'beta', 'connecting'))
    mockShell.handle('list_trading_accounts', () => snapshot(1, []))
    mockShell.handle('get_metadata_snapshot', () => ({}))
    const store = useBrokerConnectionsStore()
    await store.load()
    expect(store.refreshing()).toBe(false)
    await store.connect('2')
    expect(store.connections.map((c) => c.connection_id)).toEqual(['1', '2'])
    expect(store.refreshing()).toBe(true)
    const listed = () => mockShell.calls.filter((c) => c.cmd === 'list_broker_connections').length
    list = [record('2', 'beta', 'connected')]
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS)
    expect(store.connections[0].status).toBe('connected')
    expect(listed()).toBe(2)
    list = [record('2', 'beta', 'disconnected')]
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS)
    expect(store.refreshing()).toBe(false)
    await vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS)
    expect(listed()).toBe(3)
  })
})
