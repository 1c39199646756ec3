import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { mockShell } from '../mockShell'
import { setNotifier } from '@/errors/notify'
import { guardNavigation } from '@/router'
import { ensureAppSettingsBootstrap, installResizeObserverLoopErrorFilter } from '@/app/setup'
import { loginStageText } from '@/views/login/loginStage'
import { signUpFormValid, signUpUrl } from '@/views/login/signUp'
import { buildRows, parsePortInput, rowToDelete, rowsToEndpoints, withoutRows } from '@/views/network/networkRows'
import { currentLayoutKeyFor, layoutKeysFor } from '@/chrome/layoutKeys'
import { getMenuOptions } from '@/chrome/windowConfigs'
import { connectionBadge, connectionLines, createConnectionNotices, effectiveStatus, relaunchText } from '@/chrome/badges/connectionBadge'
import { i18n, t } from '@/i18n'
import { updateBadgeLook } from '@/chrome/badges/updateBadge'
import { confirmButtonTone, showsMessage } from '@/confirm/orderConfirmLook'
import { pendingCloseActionConfirm, settleCloseActionConfirm, useCloseActionConfirm } from '@/confirm/closeActionConfirm'
import { useAppSettingsStore } from '@/stores/appSettings'
import { useAuthStore } from '@/stores/auth'
import ConnectionBadge from '@/chrome/badges/ConnectionBadge.vue'

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
})
afterEach(() => setNotifier(null))

describe('route guard', () => {
  it.each([
    [null, '/main', true, '/login'],
    [null, '/network-settings', false, true],
    [null, '/login', false, true],
    [{ username: 'ann', token: 't' }, '/login', false, '/main'],
    [{ username: 'ann', token: 't' }, '/main', true, true],
  ])('session %j, target %s: %s', async (session, path, requiresAuth, outcome) => {
    mockShell.handle('get_session', () => session)
    mockShell.handle('list_trading_accounts', () => ({ revision: 0, merged_accounts: [], accounts_by_connection: {} }))
    expect(await guardNavigation({ path, meta: { requiresAuth } })).toBe(outcome)
  })
})

describe('start-up', () => {
  it('swallows only the ResizeObserver loop reports', () => {
    const target = new EventTarget() as unknown as Window
    const remove = installResizeObserverLoopErrorFilter(target)
    const reached: string[] = []
    target.addEventListener('unhandledrejection', (e: any) => reached.push(String(e.reason?.message ?? e.reason)))
    const rejection = (reason: unknown) => Object.assign(new Event('unhandledrejection', { cancelable: true }), { reason })
    const swallowed = rejection({ message: 'x ResizeObserver loop limit exceeded y' })
    target.dispatchEvent(swallowed)
    target.dispatchEvent(rejection('other failure'))
    expect([swallowed.defaultPrevented, reached]).toEqual([true, ['other failure']])
    remove()
    target.dispatchEvent(rejection({ message: 'ResizeObserver loop limit exceeded' }))
    expect(reached).toHaveLength(2)
  })

  it('outside the desktop shell applies scale and density only when both are given', async () => {
    const root = document.documentElement
    root.removeAttribute('style')
    window.__APP_SETTINGS__ = { uiScale: 110 }
    await ensureAppSettingsBootstrap()
    expect(root.style.getPropertyValue('--ui-scale')).toBe('')
    window.__APP_SETTINGS__ = { uiScale: 110, uiDensity: 'spacious' }
    await ensureAppSettingsBootstrap()
    expect([root.style.getPropertyValue('--ui-scale'), root.getAttribute('data-ui-density')]).toEqual(['1.1', 'spacious'])
    delete window.__APP_SETTINGS__
  })
})

describe('login stage text', () => {
  it.each([
    ['zelk', null, 'loginStartup.zelkStageAdapterStarting'],
    ['zelk', { stage: 'session_authenticating' }, 'loginStartup.zelkStageAuthenticating'],
    ['zelk', { stage: 'startup_settled' }, 'loginStartup.zelkStageAuthenticating'],
    ['vj', { stage: 'adapter_ready' }, 'loginStartup.vjStageAdapterStarting'],
    ['vj', { stage: 'connections_connecting', connecting_connection_names: [] }, 'loginStartup.vjStageConnecting'],
  ] as const)('%s %j → %s', (mode, status, key) => {
    expect(loginStageText(mode, status as never)?.key).toBe(key)
  })

  it('names the connections being connected, and shows no stage without a known mode', () => {
    expect(loginStageText('vj', { stage: 'connections_connecting', connecting_connection_names: ['A', 'B'] })).toEqual({
      key: 'loginStartup.vjStageConnectingNames',
      values: { names: 'A, B' },
    })
    expect(loginStageText(null, null)).toBeNull()
  })
})

describe('sign-up dialog', () => {
  const form = (email: string, company = '', phone = '') => ({ fullName: ' Jane ', email, company, phone })
  it.each([
    ['jane@example', false],
    ['jane @x.com', false],
    ['jane@example.com', true],
  ])('%s is valid: %s', (email, valid) => expect(signUpFormValid(form(email))).toBe(valid))

  it('sends name and email, and company and phone only when given', () => {
    expect(signUpUrl(form(' jane@example.com '), 'https://site.test')).toBe('https://site.test/signup?name=Jane&email=jane%40example.com')
    expect(signUpUrl(form('j@x.io', 'Firm', '+1 5'), 'https://site.test')).toContain('&company=Firm&phone=%2B1+5')
  })
})

describe('network settings rows', () => {
  it.each([
    ['', null],
    ['8080', 8080],
    [70000, 70000],
    ['abc', null],
    [-5, null],
    [0, null],
  ])('typed port %j reads as %j', (input, port) => expect(parsePortInput(input)).toBe(port))

  it('saves ports clamped and rounded, empty as 0, addresses as typed', () => {
    const rows = [
      { id: '1', environment: 'production' as const, ip: ' 10.0.0.1 ', port: 70000 },
      { id: '2', environment: 'production' as const, ip: '', port: 80.6 },
      { id: '3', environment: 'production' as const, ip: 'h', port: null },
    ]
    expect(rowsToEndpoints(rows)).toEqual([
      { ip: ' 10.0.0.1 ', port: 65535 },
      { ip: '', port: 81 },
      { ip: 'h', port: 0 },
    ])
  })

  it('never leaves a list without a row, and deletes the last row when none is selected', () => {
    const rows = buildRows('demo', [
      { ip: 'a', port: 1 },
      { ip: 'b', port: 0 },
    ])
    expect(rows.map((r) => r.port)).toEqual([1, null])
    expect(rowToDelete(rows, null)).toBe(rows[1])
    const emptied = withoutRows(rows, rows.map((r) => r.id), 'demo')
    expect(emptied).toMatchObject([{ ip: '', port: null, environment: 'demo' }])
    expect(buildRows('production', [])).toHaveLength(1)
  })

  it('the settings store clamps what it is given and persists the whole network', async () => {
    mockShell.handle('update_app_settings', () => null)
    const settings = useAppSettingsStore()
    await settings.setEnvironmentEndpoints('production', { trade: [{ ip: 'x', port: 70000 }], marketData: [] })
    expect(settings.network.production).toEqual({ trade: [{ ip: 'x', port: 65535 }], marketData: [{ ip: '', port: 0 }] })
    expect((mockShell.calls[0].args as any).req.network.production.trade).toEqual([{ ip: 'x', port: 65535 }])
  })
})

describe('window chrome', () => {
  it('lists the broker-connection entry only in mode vj', () => {
    expect([getMenuOptions('vj').length, getMenuOptions('zelk').length, getMenuOptions(null).length]).toEqual([16, 15, 15])
    expect(getMenuOptions('vj').map((o) => o.key)).toContain('broker-connections')
  })

  it('chooses the layout key of main and pop-up windows', () => {
    const mainKeys = layoutKeysFor('main', null, null)
    expect(currentLayoutKeyFor('main', mainKeys, 'settings', 'orders')).toBe('orders')
    expect(currentLayoutKeyFor('main', mainKeys, 'positions', 'orders')).toBe('positions')
    expect(currentLayoutKeyFor('main', mainKeys, '', null)).toBe('dashboard')
    expect(layoutKeysFor('popupDockview', 'market-depth', { other: [] })).toEqual(['market-depth'])
    expect(layoutKeysFor('popupDockview', null, null)).toEqual([])
    expect(currentLayoutKeyFor('popupDockview', [], '', null)).toBeNull()
  })

  it.each([
    ['connected', 501, 'weak'],
    ['connected', 500, 'connected'],
    ['reconnecting', null, 'reconnecting'],
    ['failed', null, 'failed'],
  ] as const)('connection %s with %s ms shows %s', (status, rtt, label) => {
    expect(connectionBadge(status, rtt).label).toBe(label)
  })

  it('tells of a worker relaunch by attempt, or that it stays down once given up', () => {
    expect(relaunchText(null)).toBeNull()
    expect(relaunchText({ attempt: 2, limit: 3, given_up: false })).toEqual({
      key: 'windowFooter.workerRelaunching',
      values: { attempt: 2, limit: 3 },
    })
    expect(relaunchText({ attempt: 3, limit: 3, given_up: true })?.key).toBe('windowFooter.workerRelaunchGivenUp')
  })

  it('shows "connecting" before the first telemetry event', () => {
    expect(effectiveStatus('unknown', true)).toBe('connecting')
  })

  const facts = { rttMs: null, missedPongs: 0, streak: 0 }
  it.each([
    [{ ...facts, status: 'failed', reason: 'ping_timeout' }, ['status.failed', 'cause.ping_timeout', 'next.down']],
    [{ ...facts, status: 'reconnecting', reason: 'peer_closed' }, ['status.reconnecting', 'cause.peer_closed', 'next.reconnecting']],
    [{ ...facts, status: 'connected', reason: null, rttMs: 12 }, ['status.connected', 'figures']],
    [{ ...facts, status: 'connected', reason: 'pong_recovered' }, ['status.connected', 'cause.pong_recovered', 'missedHeartbeats']],
    [{ ...facts, status: 'connecting', reason: 'connect_error' }, ['status.connecting']],
  ] as const)('the tooltip of %j says its state, cause and next step', (link, keys) => {
    expect(connectionLines(link).map((line) => line.key)).toEqual(keys.map((key) => `brokerLink.${key}`))
  })

  it('every cause and state of the link reads in both languages', () => {
    const causes = ['initial_send_error', 'local_shutdown', 'ping_send_error', 'command_send_error', 'auth_failed',
      'receive_error', 'peer_closed', 'connect_error', 'ping_timeout', 'pong_recovered']
    const states = ['connecting', 'connected', 'weak', 'reconnecting', 'disconnected', 'failed', 'unknown']
    const keys = [...causes.map((c) => `brokerLink.cause.${c}`), ...states.map((s) => `brokerLink.status.${s}`)]
    for (const lang of ['en', 'zh'] as const) {
      i18n.global.locale.value = lang
      for (const key of keys) expect(t(key), key).not.toBe(key)
    }
    i18n.global.locale.value = 'en'
  })

  it.each([
    ['a drop of a signed-in session, then its return', [['connected', null, true], ['reconnecting', 'ping_timeout', true], ['failed', 'connect_error', true], ['connected', null, true]], [null, 'lost', null, 'back']],
    ['a link that never came up is not lost', [['connecting', null, true], ['failed', 'connect_error', true]], [null, null]],
    ['a log-out closes the link on purpose', [['connected', null, true], ['disconnected', 'local_shutdown', true]], [null, null]],
    ['nobody signed in', [['connected', null, false], ['disconnected', 'peer_closed', false]], [null, null]],
    ['a new session starts afresh', [['connected', null, true], ['unknown', null, false], ['failed', 'connect_error', true]], [null, null, null]],
  ] as const)('connection notices: %s', (_name, steps, notices) => {
    const noticeFor = createConnectionNotices()
    expect(steps.map(([status, reason, signedIn]) => noticeFor(status, reason, signedIn))).toEqual(notices)
  })

  it.each([
    ['checking', 'primary', 'spinning', 'settings.updates.checking', 'windowFooter.updateChecking', true],
    ['installing', 'primary', 'spinning', 'settings.updates.installing', 'windowFooter.updateInstalling', true],
    ['available', 'primary', 'download', 'windowFooter.updateAvailableHint', 'windowFooter.updateAvailableHint', false],
    ['error', 'error', 'warning', 'settings.updates.errors.checkFailed', 'windowFooter.updateFailed', false],
    ['warning', 'warning', 'warning', 'settings.updates.warnings.platformUnavailable', 'windowFooter.updateWarning', false],
    ['upToDate', 'success', 'ok', 'settings.updates.upToDate', 'windowFooter.updateUpToDate', false],
  ] as const)('update badge while %s: %s colour, %s icon', (status, colour, icon, tooltip, aria, disabled) => {
    const look = updateBadgeLook({ status, availableVersion: status === 'available' ? '0.3.0' : null, currentVersion: '0.2.16', footerVersion: '0.2.0' })
    expect([look.colour, look.icon, look.tooltip.key, look.ariaLabel.key, look.disabled]).toEqual([colour, icon, tooltip, aria, disabled])
    expect(look.tooltip.version).toBe(status === 'available' ? '0.3.0' : '0.2.16')
  })

  it.each([
    [{ actionKind: 'amend', side: 'buy' }, 'success'],
    [{ actionKind: 'cancel', side: 'buy' }, 'error'],
    [{ actionKind: 'amend', side: null }, 'warning'],
    [{ actionKind: 'add', side: null }, 'primary'],
  ] as const)('order confirm button %j is %s', (request, tone) => expect(confirmButtonTone(request)).toBe(tone))

  it('hides the message of a request that has details', () => {
    expect(showsMessage({ content: 'Submit?', details: [{ label: 'Qty', value: 1 }], detailSections: [] })).toBe(false)
    expect(showsMessage({ content: 'Submit?', details: [], detailSections: [] })).toBe(true)
  })
})

describe('close confirmation', () => {
  it('a second request answers the first with false; only the second can still close', async () => {
    const closed: string[] = []
    const { confirmCloseAction } = useCloseActionConfirm()
    const first = confirmCloseAction('panel', () => void closed.push('panel'))
    expect(pendingCloseActionConfirm.value?.positiveText).toBe('Close Tab')
    const second = confirmCloseAction('group', () => void closed.push('group'))
    settleCloseActionConfirm(true)
    await Promise.all([first, second])
    expect(closed).toEqual(['group'])
  })

  it('closes at once when confirmations are off', async () => {
    window.__APP_SETTINGS__ = { confirmCloseActions: false }
    useAppSettingsStore()
    delete window.__APP_SETTINGS__
    const close = vi.fn()
    await useCloseActionConfirm().confirmCloseAction('panel', close)
    expect(close).toHaveBeenCalled()
    expect(pendingCloseActionConfirm.value).toBeNull()
  })
})

describe('connection badge notices', () => {
  const status = (value: string, reason?: string) =>
    mockShell.emit('trade:ws:telemetry', { kind: 'trade-ws-status', event: { status: value, reason_code: reason } })

  it.each([
    [true, ['warning Broker connection lost', 'success Broker connection restored']],
    [false, []],
  ])('a window that announces (%s) tells a signed-in trader once of a drop and once of the return', async (announce, expected) => {
    const shown: string[] = []
    setNotifier((n) => shown.push(`${n.kind} ${n.title}`))
    vi.spyOn(console, 'info').mockImplementation(() => undefined)
    mockShell.handle('login', () => ({ username: 'ann', token: 't1' }))
    mockShell.handle('list_trading_accounts', () => ({ revision: 0, merged_accounts: [], accounts_by_connection: {} }))
    const pinia = createPinia()
    setActivePinia(pinia)
    await useAuthStore().login({ username: 'ann', password: 'p', remember_credentials: false })
    const view = mount(ConnectionBadge, { props: { announce }, global: { plugins: [pinia, i18n] } })
    await flushPromises()
    for (const [value, reason] of [['connected'], ['reconnecting', 'ping_timeout'], ['failed', 'connect_error'], ['connected']]) {
      status(value, reason)
      await flushPromises()
    }
    expect(shown).toEqual(expected)
    view.unmount()
  })
})
