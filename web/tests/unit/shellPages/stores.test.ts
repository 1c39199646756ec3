import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { useTradingAccountStore } from '@/stores/tradingAccounts'
import { useWsConnectionStore } from '@/stores/wsConnection'
import { useAuthStore } from '@/stores/auth'
import { useModeStore } from '@/stores/mode'
import { REFRESH_INTERVAL_MS, useBrokerConnectionStore } from '@/stores/brokerConnections'
import { useProductStore } from '@/stores/products'
import { useOrderAuditStore } from '@/stores/orderAudit'
import { useThemeStore } from '@/stores/theme'
import { useLanguageStore } from '@/stores/language'
import { useAppSettingsStore } from '@/stores/appSettings'
import { setNotifier, type PageNotification } from '@/errors/notify'

/** A command whose replies the test releases by hand, in any order. */
function heldReplies(cmd: string) {
  const pending: ((value: unknown) => void)[] = []
  mockShell.handle(cmd, () => new Promise((resolve) => pending.push(resolve)))
  return pending
}

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
})
afterEach(() => setNotifier(null))

const snapshot = (revision: unknown, accounts: string[]) => ({ revision, merged_accounts: accounts, accounts_by_connection: {} })

describe('trading accounts', () => {
  it('drops a reply of a lower revision that arrives late', async () => {
    const replies = heldReplies('list_trading_accounts')
    const store = useTradingAccountStore()
    const a = store.load()
    const b = store.load()
    replies[1](snapshot(6, ['B']))
    await b
    replies[0](snapshot(5, ['A']))
    await a
    expect([store.revision, store.accounts, store.loading]).toEqual([6, ['B'], false])
  })

  it('with equal revisions the later request wins, even when it arrives first', async () => {
    const replies = heldReplies('list_trading_accounts')
    const store = useTradingAccountStore()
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

  it('shows a worker relaunch until the next status, which clears it', () => {
    const store = useWsConnectionStore()
    const relaunch = { attempt: 1, limit: 3, given_up: false }
    store.apply({ status: 'reconnecting', reason: 'peer_closed', relaunch })
    store.apply({ rttMs: 5 })
    expect(store.relaunch).toEqual(relaunch)
    store.apply({ status: 'connected', reason: null, relaunch: null })
    expect(store.relaunch).toBeNull()
    store.apply({ status: 'failed', reason: 'peer_closed', relaunch: { attempt: 3, limit: 3, given_up: true } })
    store.dehydrate()
    expect(store.relaunch).toBeNull()
  })

  it.each([
    ['shows the status the desktop already has', undefined, 'connected'],
    ['keeps a report that arrived before the answer', 'reconnecting', 'reconnecting'],
  ])('on start it %s', async (_case, reportFirst, shown) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    mockShell.handle('get_trade_ws_status', async () => {
      if (reportFirst) mockShell.emit('trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: reportFirst } })
      return { status: 'connected' }
    })
    const store = useWsConnectionStore()
    await store.start()
    expect(store.status).toBe(shown)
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
    expect([auth.isSignedIn, auth.user, useTradingAccountStore().accounts]).toEqual([true, { username: 'ann', traderAccs: [] }, ['ACC']])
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
  it('holds the failure text and lets only one load run, which a second call waits for', async () => {
    const replies = heldReplies('get_mode_manifest')
    const mode = useModeStore()
    const first = mode.load()
    let secondDone = false
    const second = mode.load().then(() => (secondDone = true))
    await Promise.resolve()
    expect(mockShell.calls).toHaveLength(1)
    expect(secondDone).toBe(false)
    replies[0](undefined)
    await Promise.all([first, second])
    mockShell.handle('get_mode_manifest', () => {
      throw { errorCode: 'IN0001', errorMsg: 'Invalid mode name', errorAction: null, errorFields: [] }
    })
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(mode.load(true)).rejects.toMatchObject({ errorCode: 'IN0001' })
    expect([mode.error, mode.productName, mode.loading]).toEqual([expect.objectContaining({ errorMsg: 'Invalid mode name' }), 'Vozira Kelvo', false])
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
    const store = useBrokerConnectionStore()
    await store.load()
    expect(store.refreshing()).toBe(false)
    await store.connectConnection('2')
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

describe('session lifecycle', () => {
  it('sign-out dehydrates every trader store, and a reply still on its way does not refill one', async () => {
    mockShell.handle('login', () => ({ username: 'ann', token: 't1', trader_accs: ['ACC'] }))
    mockShell.handle('list_trading_accounts', () => snapshot(3, ['ACC']))
    mockShell.handle('list_broker_connections', () => [{ connection_id: '1', display_name: 'alpha', status: 'connected' }])
    mockShell.handle('get_metadata_snapshot', () => ({ products: [{ exchange_name: 'CME', product_name: 'ES' }], revision: 1, loading_complete: true }))
    mockShell.handle('append_order_audit_event', (args: any) => args.event)
    mockShell.handle('logout', () => 'ok')
    const auth = useAuthStore()
    await auth.login({ username: 'ann', password: 'p', remember_credentials: false })
    const accounts = useTradingAccountStore()
    const brokers = useBrokerConnectionStore()
    const products = useProductStore()
    const audit = useOrderAuditStore()
    const ws = useWsConnectionStore()
    await brokers.load()
    await products.loadProducts()
    await audit.append({ auditId: 'a1' } as any)
    ws.apply({ status: 'connected', reason: null, rttMs: 12 })
    const trader = () => ({
      token: auth.token,
      user: auth.user,
      accounts: accounts.accounts,
      revision: accounts.revision,
      connections: brokers.connections.length,
      refreshing: brokers.refreshing(),
      products: products.metadataSnapshot?.products ?? null,
      audit: audit.size(),
      status: ws.status,
      rttMs: ws.rttMs,
    })
    expect(trader()).toEqual({
      token: 't1',
      user: { username: 'ann', traderAccs: ['ACC'] },
      accounts: ['ACC'],
      revision: 3,
      connections: 1,
      refreshing: true,
      products: [{ exchange_name: 'CME', product_name: 'ES' }],
      audit: 1,
      status: 'connected',
      rttMs: 12,
    })

    const late = heldReplies('list_trading_accounts')
    const loading = accounts.load()
    await auth.logout()
    late[0](snapshot(9, ['OLD']))
    await loading
    expect(trader()).toEqual({
      token: null,
      user: null,
      accounts: [],
      revision: 0,
      connections: 0,
      refreshing: false,
      products: null,
      audit: 0,
      status: 'unknown',
      rttMs: null,
    })
    expect([auth.isSignedIn, auth.username, accounts.loading]).toEqual([false, 'Guest', false])
  })

  it('exposes state read-only', () => {
    const accounts = useTradingAccountStore()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    ;(accounts.accounts as string[]).push('X')
    ;(useAuthStore() as any).token = 'forged'
    expect([accounts.accounts, useAuthStore().token]).toEqual([[], null])
    expect(warn).toHaveBeenCalled()
  })
})

describe('changes shown before the program stores them', () => {
  const refusal = { errorCode: 'ST0001', errorMsg: 'disk full', errorAction: null, errorKey: null, errorFields: [] }
  let toasts: PageNotification[]

  /** A command whose calls the test refuses by hand. */
  function heldRefusals(cmd: string) {
    const pending: ((reason: unknown) => void)[] = []
    mockShell.handle(cmd, () => new Promise((_, reject) => pending.push(reject)))
    return pending
  }

  beforeEach(() => {
    toasts = []
    setNotifier((n) => toasts.push(n))
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
  })
  afterEach(() => vi.restoreAllMocks())

  it.each([
    ['theme', 'change_theme', () => useThemeStore().setTheme('dark'), () => useThemeStore().currentThemeKey, 'dark', 'light'],
    ['language', 'change_language', () => useLanguageStore().setLang('zh'), () => useLanguageStore().selectedLang, 'zh', 'en'],
    [
      'environment',
      'update_app_settings',
      () => useAppSettingsStore().setActiveEnv('demo'),
      () => useAppSettingsStore().activeEnv,
      'demo',
      'production',
    ],
    [
      'network',
      'update_app_settings',
      () => useAppSettingsStore().setEnvironmentEndpoints('production', { trade: [{ ip: 'h', port: 1 }], marketData: [] }),
      () => useAppSettingsStore().network.production.trade[0].ip,
      'h',
      '',
    ],
  ] as const)('a %s change shows at once and comes back when refused, with one error shown', async (_, cmd, change, read, shown, former) => {
    const refuse = heldRefusals(cmd)
    void change()
    expect(read()).toBe(shown)
    await vi.waitFor(() => expect(refuse).toHaveLength(1))
    refuse[0](refusal)
    await vi.waitFor(() => expect(read()).toBe(former))
    expect(toasts.map((t) => t.content)).toEqual(['disk full'])
  })

  it('a refusal that a newer change overtook leaves the newer change', async () => {
    const refuse: ((reason: unknown) => void)[] = []
    mockShell.handle('update_app_settings', () => (refuse.length ? null : new Promise((_, reject) => refuse.push(reject))))
    const settings = useAppSettingsStore()
    const first = settings.setEnvironmentEndpoints('production', { trade: [{ ip: 'a', port: 1 }], marketData: [] })
    await vi.waitFor(() => expect(refuse).toHaveLength(1))
    // The second waits in the send chain until the first has settled.
    const second = settings.setEnvironmentEndpoints('production', { trade: [{ ip: 'b', port: 2 }], marketData: [] })
    refuse[0](refusal)
    await Promise.all([first, second])
    expect(settings.network.production.trade).toEqual([{ ip: 'b', port: 2 }])
    expect(toasts).toHaveLength(1)
  })
})
