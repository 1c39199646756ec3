// The broker-connection screen: its store's refresh and failure rules, the add form, the
// per-row password mask, and the card itself against the mocked bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { NNotificationProvider } from 'naive-ui'
import { mockShell } from '../mockShell'
import { setNotifier } from '@/errors/notify'
import { i18n, setCatalogueLanguage } from '@/i18n'
import type { BrokerConnectionRecord } from '@/api/types'
import { REFRESH_INTERVAL_MS, useBrokerConnectionStore } from '@/stores/brokerConnections'
import {
  createRequest,
  DEMO_API_HOST,
  freshAddForm,
  offerDemoEndpoint,
  parsePortText,
  resetAfterCreate,
  type AddForm,
} from '@/views/brokerConnections/addForm'
import { createPasswordDrafts, PASSWORD_MASK } from '@/views/brokerConnections/passwordDrafts'
import { CONNECT_NOTIFICATION_MS } from '@/views/brokerConnections/rowLook'
import BrokerConnectionsView from '@/views/BrokerConnectionsView.vue'
import { brokerConnectionRecord } from '../../brokerConnectionRecord'

const record = brokerConnectionRecord

const refusal = (code: string) => ({ errorCode: code, errorMsg: 'refused', errorAction: null, errorKey: null, errorFields: [] })
const callsOf = (cmd: string) => mockShell.calls.filter((c) => c.cmd === cmd)

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  mockShell.handle('list_trading_accounts', () => ({ revision: 1, merged_accounts: [], accounts_by_connection: {} }))
  mockShell.handle('get_metadata_snapshot', () => ({}))
})
afterEach(() => {
  setNotifier(null)
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('broker-connection store', () => {
  beforeEach(() => vi.useFakeTimers())

  it.each([
    ['connecting', true],
    ['connected', true],
    ['configured', false],
    ['disconnected', false],
    ['failed', false],
  ] as const)('a list with one %s connection refreshes every 2 s: %s', async (status, refreshes) => {
    mockShell.handle('list_broker_connections', () => [record({ status })])
    const store = useBrokerConnectionStore()
    await store.load()
    await vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS)
    expect(callsOf('list_broker_connections')).toHaveLength(refreshes ? 4 : 1)
  })

  it('a record that comes back live keeps the running timer; a refresh still in flight is not asked twice', async () => {
    let answer: (list: BrokerConnectionRecord[]) => void = () => undefined
    mockShell.handle('list_broker_connections', () => [record({ status: 'connecting' })])
    mockShell.handle('connect_broker_connection', () => record({ status: 'connected' }))
    const store = useBrokerConnectionStore()
    await store.load()
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS / 2)
    await store.connectConnection('cqg-desk')
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS / 2)
    expect(callsOf('list_broker_connections')).toHaveLength(2)

    mockShell.handle('list_broker_connections', () => new Promise((resolve) => (answer = resolve)))
    await vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS)
    expect([callsOf('list_broker_connections').length, store.loading]).toEqual([3, true])
    answer([record({ status: 'disconnected' })])
    await vi.advanceTimersByTimeAsync(0)
    expect([store.loading, store.refreshing()]).toEqual([false, false])
  })

  it('keeps the list sorted by display name, ties by id, and replaces a record of the same id', async () => {
    mockShell.handle('list_broker_connections', () => [
      record({ connection_id: 'cqg-b', display_name: 'b' }),
      record({ connection_id: 'cqg-a-2', display_name: 'A' }),
    ])
    mockShell.handle('create_broker_connection', () => record({ connection_id: 'cqg-a', display_name: 'A' }))
    mockShell.handle('save_broker_connection_password', () => record({ connection_id: 'cqg-b', display_name: 'B', last_error: null }))
    const store = useBrokerConnectionStore()
    await store.load()
    await store.createConnection(createRequest({ ...freshAddForm(), displayName: 'A', brokerUsername: 'u' })!)
    await store.savePassword({ connection_id: 'cqg-b', broker_password: 'pw' })
    expect(store.connections.map((c) => [c.connection_id, c.display_name])).toEqual([
      ['cqg-a', 'A'],
      ['cqg-a-2', 'A'],
      ['cqg-b', 'B'],
    ])
  })

  it.each([
    ['create', 'create_broker_connection', (s: Store) => s.createConnection(createRequest({ ...freshAddForm(), displayName: 'X', brokerUsername: 'u' })!)],
    ['save password', 'save_broker_connection_password', (s: Store) => s.savePassword({ connection_id: 'cqg-desk', broker_password: 'pw' })],
    ['connect', 'connect_broker_connection', (s: Store) => s.connectConnection('cqg-desk')],
    ['disconnect', 'disconnect_broker_connection', (s: Store) => s.disconnectConnection('cqg-desk')],
    ['remove', 'remove_broker_connection', (s: Store) => s.removeConnection('cqg-desk')],
    ['load products', 'get_broker_connection_products', (s: Store) => s.loadProducts('cqg-desk')],
  ])('a refused %s raises the error, clears its busy marks and leaves the list', async (_name, cmd, act) => {
    mockShell.handle('list_broker_connections', () => [record()])
    mockShell.handle(cmd, () => {
      throw refusal('VJ0003')
    })
    const store = useBrokerConnectionStore()
    await store.load()
    const before = JSON.stringify(store.connections)
    await expect(act(store)).rejects.toMatchObject({ errorCode: 'VJ0003' })
    expect([store.saving, store.savingPasswordById, store.loadingProductsById, JSON.stringify(store.connections)]).toEqual([
      false,
      {},
      {},
      before,
    ])
  })

  it('counts loaded products; removal forgets them and reloads accounts, then products', async () => {
    mockShell.handle('list_broker_connections', () => [record({ status: 'connected' })])
    mockShell.handle('get_broker_connection_products', () => [{}, {}, {}])
    mockShell.handle('remove_broker_connection', () => 'success')
    const store = useBrokerConnectionStore()
    await store.load()
    await store.loadProducts('cqg-desk')
    expect([store.productCount('cqg-desk'), store.productCount('other')]).toEqual([3, 0])
    mockShell.calls.length = 0
    await store.removeConnection('cqg-desk')
    expect(mockShell.calls.map((c) => c.cmd)).toEqual(['remove_broker_connection', 'list_trading_accounts', 'get_metadata_snapshot'])
    expect([store.connections, store.productCount('cqg-desk'), store.refreshing()]).toEqual([[], 0, false])
  })

  it('clear empties the list and stops the refresh', async () => {
    mockShell.handle('list_broker_connections', () => [record({ status: 'connected' })])
    const store = useBrokerConnectionStore()
    await store.load()
    store.clear()
    await vi.advanceTimersByTimeAsync(2 * REFRESH_INTERVAL_MS)
    expect([store.connections, store.refreshing(), callsOf('list_broker_connections').length]).toEqual([[], false, 1])
  })
})

type Store = ReturnType<typeof useBrokerConnectionStore>

describe('add form', () => {
  const filled = (over: Partial<AddForm> = {}): AddForm => ({ ...freshAddForm(), displayName: ' Desk ', brokerUsername: ' ann ', brokerPassword: ' p w ', ...over })

  it.each([
    ['a display name of blanks', { displayName: '   ' }],
    ['a user name of blanks', { brokerUsername: '\t ' }],
  ])('%s sends nothing', (_case, over) => {
    expect(createRequest(filled(over))).toBeNull()
  })

  it('starts on CQG demo with the demo endpoint, trims the names and sends the password as typed', () => {
    expect(createRequest(filled())).toEqual({
      adapter_kind: 'cqg',
      display_name: 'Desk',
      broker_username: 'ann',
      broker_password: ' p w ',
      api_endpoint: { ip: DEMO_API_HOST, port: 443 },
      environment: 'demo',
    })
  })

  it.each([
    ['0', null],
    ['abc', null],
    ['', null],
    ['12abc', null],
    ['-5', null],
    ['70000', null],
    [' 8443 ', 8443],
    ['65535', 65535],
  ])('port typed as %j reads as %j', (text, port) => {
    expect(parsePortText(text)).toBe(port)
    const req = createRequest(filled({ apiPortText: text }))!
    expect(req.api_endpoint).toEqual(port === null ? undefined : { ip: DEMO_API_HOST, port })
    expect('api_endpoint' in req).toBe(port !== null)
  })

  it('a blank host sends no endpoint', () => {
    expect(createRequest(filled({ apiHost: '  ' }))).not.toHaveProperty('api_endpoint')
  })

  it('the demo endpoint fills only empty inputs, and only for CQG demo', () => {
    const form = filled({ environment: 'production', apiHost: '', apiPortText: '' })
    offerDemoEndpoint(form)
    expect([form.apiHost, form.apiPortText]).toEqual(['', ''])
    form.environment = 'demo'
    offerDemoEndpoint(form)
    expect([form.apiHost, form.apiPortText]).toEqual([DEMO_API_HOST, '443'])
    form.apiHost = 'own.host'
    form.apiPortText = '9000'
    offerDemoEndpoint(form)
    expect([form.apiHost, form.apiPortText]).toEqual(['own.host', '9000'])
  })

  it.each([
    ['demo', DEMO_API_HOST, '443'],
    ['production', '', ''],
  ] as const)('after an add in %s the names and password are empty, the endpoint %j:%j', (environment, host, port) => {
    const form = filled({ environment, apiHost: 'h', apiPortText: '1' })
    resetAfterCreate(form)
    expect(form).toEqual({ ...freshAddForm(), environment, apiHost: host, apiPortText: port })
  })
})

describe('row password field', () => {
  const stored = { connection_id: 'a', credentials_ready: true }
  const none = { connection_id: 'b', credentials_ready: false }
  const setUp = (save = vi.fn(async () => undefined)) => ({ save, drafts: createPasswordDrafts(save) })

  it('shows the mask for a stored password; focus empties it; leaving it empty brings the mask back', () => {
    const { drafts } = setUp()
    expect([drafts.shown(stored), drafts.shown(none)]).toEqual([PASSWORD_MASK, ''])
    drafts.focus(stored)
    expect(drafts.shown(stored)).toBe('')
    drafts.type('a', '   ')
    drafts.blur('a')
    expect(drafts.shown(stored)).toBe(PASSWORD_MASK)
  })

  it('a typed draft stays through a blur and a second focus', () => {
    const { drafts } = setUp()
    drafts.focus(stored)
    drafts.type('a', 'new')
    drafts.blur('a')
    drafts.focus(stored)
    expect(drafts.shown(stored)).toBe('new')
  })

  it('saves the trimmed draft, never blanks or the mask, and ends the editing after success', async () => {
    const { drafts, save } = setUp()
    await drafts.submit('a')
    drafts.focus(stored)
    drafts.type('a', '  ')
    await drafts.submit('a')
    expect(save).not.toHaveBeenCalled()
    drafts.type('a', ' secret ')
    await drafts.submit('a')
    expect(save).toHaveBeenCalledExactlyOnceWith('a', 'secret')
    expect(drafts.shown(stored)).toBe(PASSWORD_MASK)
  })

  it('a refused save keeps the draft', async () => {
    const { drafts } = setUp(vi.fn(async () => Promise.reject(refusal('VJ0015'))))
    drafts.type('b', 'secret')
    await expect(drafts.submit('b')).rejects.toMatchObject({ errorCode: 'VJ0015' })
    expect(drafts.shown(none)).toBe('secret')
  })
})

describe('broker-connection card', () => {
  let view: VueWrapper | undefined
  afterEach(() => {
    view?.unmount()
    view = undefined
    setCatalogueLanguage('en')
  })

  async function mountCard(list: BrokerConnectionRecord[]) {
    mockShell.handle('list_broker_connections', () => list)
    const Host = defineComponent(() => () => h(NNotificationProvider, null, { default: () => h(BrokerConnectionsView) }))
    view = mount(Host, { attachTo: document.body, global: { plugins: [i18n] } })
    await flushPromises()
    return view
  }
  const row = (id: string) => view!.get(`[data-test="broker-row-${id}"]`)
  const button = (id: string, test: string) => row(id).find(`[data-test="${test}"]`)

  it('loads when shown; without connections says so, with the helper texts', async () => {
    await mountCard([])
    expect(callsOf('list_broker_connections')).toHaveLength(1)
    expect(view!.get('[data-test="broker-empty"]').text()).toBe('No broker connections configured yet.')
    expect(view!.text()).toContain('CQG in VJ uses one WebAPI endpoint only.')
  })

  it('shows each row with its state and the actions its status allows', async () => {
    await mountCard([
      record({ connection_id: 'a', display_name: 'A', status: 'connected', discovered_accounts: ['X1', 'X2'] }),
      record({ connection_id: 'b', display_name: 'B', status: 'connecting' }),
      record({ connection_id: 'c', display_name: 'C', status: 'failed', credentials_ready: false, last_error: '[AU0106] bad login' }),
    ])
    expect(row('a').text()).toContain('Connected')
    expect(row('a').text()).toContain('ann · Demo')
    expect(row('a').text()).toContain(`API Endpoint ${DEMO_API_HOST}:443`)
    expect(row('a').text()).toContain('Accounts X1, X2')
    expect(row('a').text()).toContain('Password saved')
    expect(row('c').text()).toContain('Password required before connect')
    expect(row('c').get('[data-test="broker-last-error"]').text()).toBe('[AU0106] bad login')
    const enabled = (id: string, test: string) => !(button(id, test).element as HTMLButtonElement).disabled
    const state = (id: string) => ({
      connect: button(id, 'broker-connect').exists() ? enabled(id, 'broker-connect') : 'hidden',
      disconnect: button(id, 'broker-disconnect').exists(),
      products: enabled(id, 'broker-load-products'),
    })
    expect([state('a'), state('b'), state('c')]).toEqual([
      { connect: 'hidden', disconnect: true, products: true },
      { connect: 'hidden', disconnect: true, products: false },
      { connect: false, disconnect: false, products: false },
    ])
  })

  it('a connect that works is announced with the name for 2.5 s', async () => {
    vi.useFakeTimers()
    await mountCard([record()])
    mockShell.handle('connect_broker_connection', () => record({ status: 'connected', display_name: 'Desk HK' }))
    await button('cqg-desk', 'broker-connect').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(document.body.textContent).toContain('Desk HK connected successfully.')
    await vi.advanceTimersByTimeAsync(CONNECT_NOTIFICATION_MS + 500)
    expect(document.body.textContent).not.toContain('Desk HK connected successfully.')
  })

  it('Add sends the trimmed form, then empties names and password; the password is never logged', async () => {
    const logged = ['log', 'info', 'debug', 'warn', 'error'].map((level) => vi.spyOn(console, level as 'log').mockImplementation(() => undefined))
    await mountCard([])
    mockShell.handle('create_broker_connection', () => {
      throw refusal('VJ0015')
    })
    const input = (name: string) => view!.get(`[data-test="broker-${name}"] input`)
    await input('displayName').setValue('  Desk ')
    await input('brokerUsername').setValue('ann')
    await input('brokerPassword').setValue('hunter2!')
    expect(input('brokerPassword').attributes('type')).toBe('password')
    await view!.get('[data-test="broker-add-form"]').trigger('submit')
    await flushPromises()
    expect((input('brokerPassword').element as HTMLInputElement).value).toBe('hunter2!')

    mockShell.handle('create_broker_connection', () => record())
    await view!.get('[data-test="broker-add-form"]').trigger('submit')
    await flushPromises()
    expect(callsOf('create_broker_connection').map((c) => c.args)).toEqual([
      { req: expect.objectContaining({ display_name: 'Desk', broker_password: 'hunter2!' }) },
      { req: expect.objectContaining({ display_name: 'Desk', broker_password: 'hunter2!' }) },
    ])
    expect(['displayName', 'brokerUsername', 'brokerPassword'].map((n) => (input(n).element as HTMLInputElement).value)).toEqual(['', '', ''])

    const row = view!.get('[data-test="broker-row-cqg-desk"] [data-test="broker-row-password"] input')
    expect([(row.element as HTMLInputElement).value, row.attributes('type')]).toEqual([PASSWORD_MASK, 'password'])
    const everything = logged.flatMap((spy) => spy.mock.calls.flat()).map((arg) => (typeof arg === 'string' ? arg : JSON.stringify(arg)))
    expect(everything.some((text) => text.includes('hunter2!'))).toBe(false)
  })

  it('a second Add while the first runs sends nothing', async () => {
    await mountCard([])
    let answer: (r: BrokerConnectionRecord) => void = () => undefined
    mockShell.handle('create_broker_connection', () => new Promise((resolve) => (answer = resolve)))
    await view!.get('[data-test="broker-displayName"] input').setValue('Desk')
    await view!.get('[data-test="broker-brokerUsername"] input').setValue('ann')
    await view!.get('[data-test="broker-add-form"]').trigger('submit')
    await view!.get('[data-test="broker-add-form"]').trigger('submit')
    answer(record())
    await flushPromises()
    expect(callsOf('create_broker_connection')).toHaveLength(1)
  })

  it('shows the Chinese texts in the second language', async () => {
    setCatalogueLanguage('zh')
    await mountCard([record({ status: 'connecting' })])
    await nextTick()
    expect(row('cqg-desk').text()).toContain('连接中')
    expect(button('cqg-desk', 'broker-disconnect').text()).toBe('断开')
  })
})
