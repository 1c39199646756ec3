import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import type { OutrightOrderRequest, StrategyContract, StrategyOrderRequest } from '@/shared/events.generated'
import { setNotifier } from '@/errors/notify'
import { useAppSettingsStore } from '@/stores/appSettings'
import { OrderService } from '@/services/orderService'
import {
  activeOrderActionConfirmationRequest as slot,
  confirmOrderAction,
  requestOrderActionConfirm,
  settleOrderActionConfirm,
} from '@/services/orderActionConfirm'
import { buildOutrightOrderRequestAuditEvent, buildStrategyOrderRequestAuditEvent } from '@/services/orderAudit'
import {
  findStrategyContractBySourceKey,
  getCachedStrategyContracts,
  invalidateStrategyContractsCache,
  loadCachedStrategyContracts,
} from '@/services/strategyContractSource'
import { PanelStateService } from '@/services/panelStateService'
import { openSinglePanelDockviewPopup } from '@/services/windowService'
import { MarketDataDomPriceService, MarketDataPriceService, buildMarketDataSource } from '@/services/marketDataServices'

// Requests as loose as a page might build them: the audit builders must cope with any.
const outright = (action_type: string, payload: Record<string, unknown>) =>
  ({ action: { action_type, payload } }) as unknown as OutrightOrderRequest
const strategy = (action: unknown) => ({ action }) as StrategyOrderRequest
const contracts = (list: object[]) => list as StrategyContract[]
const audits = () => mockShell.calls.filter((c) => c.cmd === 'append_order_audit_event').map((c) => (c.args as any).event)

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  mockShell.handle('append_order_audit_event', (args: any) => args.event)
  settleOrderActionConfirm(false)
})
afterEach(() => {
  setNotifier(null)
  vi.restoreAllMocks()
})

describe('audit events built from order requests', () => {
  it('an outright amend without a client order id takes it from the context', () => {
    const event = buildOutrightOrderRequestAuditEvent(
      outright('amend', { trader_account: 'T1', exchange_name: 'EX', contract_name: 'CN', contract_date: '2503', lots: 2, price1: 10.5 }),
      { clientOrderId: 'ctx-1', windowLabel: 'main' },
      1000,
    )
    expect(event.auditId).toMatch(/^outright:amend:no-correlation:1000:\d+$/)
    expect(event).toMatchObject({
      action: 'amend',
      status: 'pending',
      account: 'T1',
      clientOrderId: 'ctx-1',
      symbol: 'EX\\CN\\2503',
      qty: 2,
      price: 10.5,
      entryPoint: 'unknown',
      requestChannel: 'frontend_command',
      windowLabel: 'main',
      correlationId: null,
      mode: null,
    })
  })

  it.each([
    [{ action_type: 'control', payload: { action: ' cancel ' } }, 'cancel'],
    [{ action_type: 'control', payload: { action: ' ' } }, 'control'],
    [{ action_type: 'add', payload: {} }, 'submit'],
  ])('strategy %j records action %s', (action, expected) => {
    expect(buildStrategyOrderRequestAuditEvent(strategy(action)).action).toBe(expected)
  })

  it('a strategy order names both accounts and its strategy symbol', () => {
    const event = buildStrategyOrderRequestAuditEvent(
      strategy({ action_type: 'add', payload: { trader_accounts: ['A', 'B'], contract_name: 'S1', contract_date: '2501', order_id: 'O9' } }),
    )
    expect([event.account, event.symbol, event.orderId, event.correlationId]).toEqual(['A,B', 'STRATEGY\\S1\\2501', 'O9', 'O9'])
  })

  it('numbers audit ids one after another', () => {
    const a = buildOutrightOrderRequestAuditEvent(outright('add', { client_order_id: 'c' }), {}, 5)
    const b = buildOutrightOrderRequestAuditEvent(outright('add', { client_order_id: 'c' }), {}, 5)
    expect(Number(b.auditId.split(':').at(-1))).toBe(Number(a.auditId.split(':').at(-1)) + 1)
  })
})

describe('sending orders', () => {
  it('with add confirmations off a new order goes at once; a cancel waits for the dialog', async () => {
    window.__APP_SETTINGS__ = { confirmOrderAddActions: false }
    useAppSettingsStore()
    delete window.__APP_SETTINGS__
    mockShell.handle('outright_order_ops', () => 'ok')
    expect(await OrderService.sendOutrightOrderRequest(outright('add', { client_order_id: 'c1' }))).toBe('ok')
    const cancel = OrderService.sendOutrightOrderRequest(outright('cancel', { client_order_id: 'c1' }), { confirmation: { count: 5 } })
    await vi.waitFor(() => expect(slot.value?.content).toBe('Cancel 5 selected orders?'))
    expect(slot.value?.title).toBe('Confirm Cancel Order')
    settleOrderActionConfirm(true)
    expect(await cancel).toBe('ok')
    await vi.waitFor(() => expect(audits().map((e: any) => e.status)).toEqual(['pending', 'sent', 'pending', 'sent']))
    expect(audits()[1].auditId).toBe(`${audits()[0].auditId}:sent`)
  })

  it('a declined order sends nothing and audits nothing', async () => {
    const sending = OrderService.sendOutrightOrderRequest(outright('add', {}))
    await vi.waitFor(() => expect(slot.value).not.toBeNull())
    settleOrderActionConfirm(false)
    expect(await sending).toBeUndefined()
    expect(mockShell.calls).toEqual([])
  })

  it('a failed send is audited with the error message and passed on', async () => {
    const failure = { errorCode: 'OR2102', errorMsg: 'session down', errorAction: null, errorFields: [] }
    mockShell.handle('strategy_order_ops', () => {
      throw failure
    })
    await expect(OrderService.sendStrategyOrderRequest(strategy({ action_type: 'control', payload: { action: 'pause' } }))).rejects.toBe(failure)
    await vi.waitFor(() => expect(audits().map((e: any) => [e.status, e.message])).toEqual([['pending', null], ['failed', 'session down']]))
    expect(audits()[1].auditId.endsWith(':failed')).toBe(true)
  })

  it('a second confirmation request declines the first', async () => {
    const base = { title: '', content: '', positiveText: '', negativeText: '', details: [], actionKind: 'add' as const, side: null, orderTypeLabel: null }
    const first = requestOrderActionConfirm(base)
    const second = requestOrderActionConfirm(base)
    expect(await first).toBe(false)
    settleOrderActionConfirm(true)
    expect(await second).toBe(true)
  })

  it('a control action other than cancel is never confirmed', async () => {
    expect(await confirmOrderAction(null)).toBe(true)
    expect(slot.value).toBeNull()
  })
})

describe('strategy contract mirror', () => {
  beforeEach(() => invalidateStrategyContractsCache())

  it('a load that finishes after an invalidation leaves the mirror alone', async () => {
    let release!: (value: unknown) => void
    mockShell.handle('strategy_contract_list', () => new Promise((r) => (release = r)))
    const load = loadCachedStrategyContracts()
    expect(loadCachedStrategyContracts()).toBe(load)
    await vi.waitFor(() => expect(release).toBeTypeOf('function'))
    invalidateStrategyContractsCache()
    release({ contracts: [{ contract_name: 'S', contract_date: 'D' }] })
    expect(await load).toEqual([])
    expect(getCachedStrategyContracts()).toEqual([])
  })

  it('finds a contract by its source key, prefix compared without case', () => {
    const list = contracts([{ contract_name: 'S', contract_date: 'D', tick_size: 0.5 }])
    expect(findStrategyContractBySourceKey(' STRATEGY\\S\\D ', list)).toBe(list[0])
    expect(findStrategyContractBySourceKey('strategy\\S\\D', list)).toBeUndefined()
    expect(findStrategyContractBySourceKey('EX\\S\\D', list)).toBeUndefined()
  })
})

describe('panel state, windows and market data', () => {
  it('skips a panel-state save without a workspace id', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    sessionStorage.clear()
    await PanelStateService.updatePanelUiState({ windowLabel: 'main', panelId: 'p', state: { a: 1 } })
    expect(warn).toHaveBeenCalledWith('[PanelStateService] skip UI save because workspace id is missing')
    expect(mockShell.calls).toEqual([])
  })

  it('saves a panel state under the session workspace; a null state clears it', async () => {
    sessionStorage.setItem('vozira-kelvo:active-workspace-id', 'W1')
    mockShell.handle('update_panel_data_state', () => null)
    await PanelStateService.updatePanelDataState({ windowLabel: 'main', dockviewKey: 'orders', panelId: 'p', state: null })
    expect(mockShell.calls[0].args).toEqual({
      dto: { label: 'main', workspaceId: 'W1', dockviewKey: 'orders', panelId: 'p', clearData: true },
    })
    sessionStorage.clear()
  })

  it('opens a single-panel pop-up at /popup with its layout key and one leaf', async () => {
    mockShell.handle('open_window', (args: any) => ({ label: args.request.label }))
    const label = await openSinglePanelDockviewPopup({
      label: 'market-depth-1',
      title: 'Market Depth',
      layoutKey: 'market depth',
      panel: { id: 'market-depth', component: 'dompanel', title: 'Market Depth', params: { contractId: 'C' } },
    })
    expect(label).toBe('market-depth-1')
    const request = (mockShell.calls[0].args as any).request
    expect(request).toMatchObject({ url: '/popup?layoutKey=market%20depth', width: 420, height: 820, parentWindow: 'main' })
    expect(request.dockviewLayouts['market depth'].panels['market-depth']).toMatchObject({ contentComponent: 'dompanel', tabComponent: 'EditableTab' })
    expect(request.dockviewLayouts['market depth'].grid.root.data[0]).toMatchObject({ type: 'leaf', size: 420 })
  })

  it('sends no empty price subscription and no depth snapshot for a blank id', async () => {
    const source = buildMarketDataSource('window', 'main', 'dashboard', 'watchlist')
    await MarketDataPriceService.subscribeSymbols(source, [])
    expect(await MarketDataDomPriceService.snapshot('  ')).toBeUndefined()
    expect(mockShell.calls).toEqual([])
    // Built as given: the desktop program is the one that refuses an incomplete source.
    expect(buildMarketDataSource('window', 'main', '')).toEqual({ kind: 'window', source: 'main', primaryId: '', subId: null })
    expect(buildMarketDataSource('task', 'options-chain', '42', null)).toEqual({ kind: 'task', source: 'options-chain', primaryId: '42', subId: null })
  })
})
