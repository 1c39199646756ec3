import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockShell } from '../mockShell'
import { setNotifier, type PageNotification } from '@/errors/notify'
import { getLoginPreferences, getSession, login, logout } from '@/api/session'
import { downloadRollbackInstaller } from '@/api/general'
import { fetchOrderAuditSnapshot } from '@/api/orders'
import { updateStrategyContract } from '@/api/strategyContracts'
import { getWindowLabel, isDesktopShell } from '@/api/page'
import type { StrategyContract } from '@/shared/events.generated'

const apiError = { errorCode: 'AU0001', errorMsg: 'no', errorAction: null, errorFields: [] }

describe('command bridge', () => {
  let toasts: PageNotification[]
  let consoleError: ReturnType<typeof vi.spyOn>
  beforeEach(() => {
    mockShell.reset()
    toasts = []
    setNotifier((n) => toasts.push(n))
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
  })
  afterEach(() => {
    setNotifier(null)
    consoleError.mockRestore()
  })

  it('resolves with the result, also a null one, not the envelope', async () => {
    mockShell.handle('get_session', () => null)
    expect(await getSession()).toBeNull()
  })

  it('a failing quiet call logs and rethrows the same value without a toast; others toast once', async () => {
    mockShell.handle('login', () => {
      throw apiError
    })
    mockShell.handle('logout', () => {
      throw apiError
    })
    await expect(login({ username: 'a', password: 'b', remember_credentials: false })).rejects.toBe(apiError)
    expect(toasts).toEqual([])
    expect(consoleError).toHaveBeenCalledWith(`[ApiResponse:ERROR] → ${JSON.stringify(apiError)}`)
    await expect(logout()).rejects.toBe(apiError)
    expect(toasts.map((t) => t.title)).toEqual(['Error AU0001'])
  })

  it('a dispatch failure (a plain string) travels the same path unchanged', async () => {
    await expect(logout()).rejects.toBe('Command logout not found')
    expect(toasts).toHaveLength(1)
  })

  it('builds the argument objects the commands expect', async () => {
    for (const cmd of ['get_login_preferences', 'order_audit_snapshot', 'strategy_contract_update']) mockShell.handle(cmd, () => ({}))
    await getLoginPreferences()
    await getLoginPreferences('ann')
    await fetchOrderAuditSnapshot()
    const contract: StrategyContract = {
      contract_name: 'S1',
      contract_date: '2501',
      price_formula: '',
      tick_size: 1,
      min_active_vol: 0,
      max_vol: '',
      leg_contracts: [],
    }
    await updateStrategyContract({ original_contract_name: 'S0', original_contract_date: '2412', modified_strategy_contract: contract })
    expect(mockShell.calls.map((c) => c.args)).toEqual([
      {},
      { username: 'ann' },
      { filter: {} },
      { originalContractName: 'S0', originalContractDate: '2412', modifiedStrategyContract: contract },
    ])
  })

  it('hands rollback progress to the handler only while the download runs', async () => {
    const seen: unknown[] = []
    let finish!: (path: string) => void
    mockShell.handle('download_rollback_installer', () => new Promise((done) => (finish = done)))
    const download = downloadRollbackInstaller('https://h/x.msi', '1.0.0', (p) => seen.push(p.percentage))
    await vi.waitFor(() => expect(mockShell.calls).toHaveLength(1))
    mockShell.emit('rollback-download-progress', { percentage: 10 })
    finish('/tmp/x.msi')
    expect(await download).toBe('/tmp/x.msi')
    mockShell.emit('rollback-download-progress', { percentage: 20 })
    expect(seen).toEqual([10])
    expect(mockShell.listenerCount('rollback-download-progress')).toBe(0)
  })

  it('attaches no progress listener without a handler', async () => {
    mockShell.handle('download_rollback_installer', () => {
      expect(mockShell.listenerCount('rollback-download-progress')).toBe(0)
      return '/tmp/x'
    })
    await downloadRollbackInstaller('u', 'v')
  })

  it('knows it runs outside the desktop shell and falls back to "main" without a label', () => {
    expect(isDesktopShell()).toBe(false)
    mockShell.setWindowLabel(null)
    expect(getWindowLabel()).toBe('main')
  })
})
