import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { MockShell } from '@/shell/mock'
import type { UpdateInfo } from '@/shell/types'

// The bridge keeps its pending update and running install per page: every test loads a
// fresh copy of the page's modules, the mock shell included.
let mockShell: MockShell

beforeEach(async () => {
  vi.resetModules()
  mockShell = (await import('@/shell/mock')).createMockShell()
  ;(await import('@/shell')).installShell(mockShell)
  ;(await import('@/errors/notify')).setNotifier(() => undefined)
  for (const cmd of ['get_update_runtime_diagnostics', 'append_update_runtime_log', 'prepare_update_install', 'request_update_restart']) {
    mockShell.handle(cmd, () => null)
  }
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined)
})
afterEach(() => vi.restoreAllMocks())

const bridge = () => import('@/updater/updaterBridge')

const logged = () => mockShell.calls.filter((c) => c.cmd === 'append_update_runtime_log').map((c) => (c.args as any).phase)

describe('the updater diagnostics of a build without updater', () => {
  it('are logged by the page, never shown as an error toast', async () => {
    const toasts: unknown[] = []
    ;(await import('@/errors/notify')).setNotifier((error) => void toasts.push(error))
    const unavailable = { errorCode: 'IN0001', errorMsg: 'command is not available in this build' }
    for (const cmd of ['get_update_runtime_diagnostics', 'append_update_runtime_log'])
      mockShell.handle(cmd, () => {
        throw unavailable
      })
    await (await bridge()).logUpdaterPhase('startup')
    expect(toasts).toEqual([])
    expect(console.warn).toHaveBeenCalled()
  })
})

describe('rollback releases', () => {
  it.each([
    ['Vozira Kelvo ZELK Terminal', 'zelk-terminal'],
    ['Kelvo VJ', 'vj'],
    ['Vozira Kelvo', null],
  ])('%s → channel %s', async (name, channel) => expect((await bridge()).releaseChannel(name)).toBe(channel))

  it('keeps qualifying older releases in file order, at most five', async () => {
    const { pickRollbackReleases } = await bridge()
    const entry = (version: string, extra: Record<string, unknown> = {}) => ({ version, url: `https://h/app_${version}_x64.msi`, ...extra })
    const history = {
      releases: [
        entry('1.3.9'),
        entry('1.4.0'),
        entry('1.2', { notes: ' ', pub_date: '2025-01-01' }),
        entry('1.10.0'),
        { version: '1.1.0', url: 'https://h/app-1.1.0.msi' },
        { version: '1.0.0', url: 'https://h/app_1.0.0_x64.msi', platforms: { 'windows-x86_64': { url: 'https://h/x.app.tar.gz' } } },
      ],
    }
    expect(pickRollbackReleases(history, '1.4.0', 'windows-x86_64')).toEqual([
      { version: '1.3.9', url: 'https://h/app_1.3.9_x64.msi' },
      { version: '1.2', url: 'https://h/app_1.2_x64.msi', date: '2025-01-01' },
      { version: '1.0.0', url: 'https://h/app_1.0.0_x64.msi' },
    ])
    const seven = { releases: ['0.1', '0.2', '0.3', '0.4', '0.5', '0.6', '0.7'].map((v) => entry(v)) }
    expect(pickRollbackReleases(seven, '1.0', 'windows-x86_64').map((r) => r.version)).toEqual(['0.1', '0.2', '0.3', '0.4', '0.5'])
  })

  it.each([
    ['MacIntel Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'darwin-aarch64'],
    ['Linux x86_64 Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux-x86_64'],
    ['Win32 Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows-x86_64'],
    ['', 'windows-x86_64'],
  ])('%s → platform %s', async (identification, key) => expect((await bridge()).platformKey(identification)).toBe(key))

  it.each([
    ['1.2', '1.2.0', 0],
    ['2rc1', '2', 0],
    ['1.10', '1.9', 1],
    ['1.x', '1.0', 0],
    ['0.9.9', '1', -1],
  ])('%s against %s compares %i', async (a, b, sign) => expect(Math.sign((await bridge()).compareVersions(a, b))).toBe(sign))

  it('offers each platform its own artefact kind, the platform URL first, trimmed', async () => {
    const { pickRollbackReleases } = await bridge()
    const history = {
      releases: [
        {
          version: '1.0.0',
          url: 'https://h/App_1.0.0_x64.msi',
          platforms: {
            'linux-x86_64': { url: ' https://h/App_1.0.0_linux.tar.gz ' },
            'darwin-aarch64': { url: 'https://h/App_1.0.0_mac.tar.gz' },
          },
        },
        { version: '0.9.0', url: 'https://h/App_0.9.0_x.app.tar.gz', platforms: { 'windows-x86_64': { url: 'https://h/App-0.9.0.msi' } } },
        { version: '0.8.0', url: 'https://h/App_0.8.0_x.msi', platforms: { 'windows-x86_64': { url: 'https://h/App_0.8.0_w.msi' } } },
      ],
    }
    const urls = (key: string) => pickRollbackReleases(history, '2.0', key).map((r) => r.url)
    expect(urls('linux-x86_64')).toEqual(['https://h/App_1.0.0_linux.tar.gz', 'https://h/App_0.9.0_x.app.tar.gz'])
    expect(urls('darwin-aarch64')).toEqual(['https://h/App_0.9.0_x.app.tar.gz'])
    expect(urls('windows-x86_64')).toEqual(['https://h/App_1.0.0_x64.msi', 'https://h/App_0.8.0_w.msi'])
    // 1.2 and 1.2.0 are the same version: neither is older than the other.
    expect(pickRollbackReleases({ releases: [{ version: '1.2', url: 'https://h/a_1.2_.msi' }] }, '1.2.0', 'windows-x86_64')).toEqual([])
  })

  it("reads the history from the program's release host; ENOENT is no history, not a failure", async () => {
    mockShell.handlePlugin('app:getReleaseBaseUrl', () => 'https://localhost:8443//')
    const asked: unknown[] = []
    mockShell.handle('fetch_release_json', (args) => {
      asked.push(args)
      throw {
        errorCode: 'UPDATER_RELEASE_FETCH_FAILED',
        errorMsg: 'release manifest https://localhost:8443/kelvo/zelk/releases.json returned HTTP 404 Not Found: ENOENT: no such file',
      }
    })
    const fetched = vi.spyOn(globalThis, 'fetch')
    expect(await (await bridge()).checkRollbackReleases()).toEqual({
      available: false,
      currentVersion: '0.2.16',
      channel: 'zelk',
      releases: [],
    })
    expect(asked).toEqual([{ url: 'https://localhost:8443/kelvo/zelk/releases.json' }])
    expect(fetched).not.toHaveBeenCalled()
  })

  it("another failure of the program's fetch falls back to the page's own, whose refusal is thrown", async () => {
    mockShell.handle('fetch_release_json', () => {
      throw { errorCode: 'UPDATER_RELEASE_FETCH_FAILED', errorMsg: 'failed to fetch release manifest: refused' }
    })
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Failed to fetch'))
    await expect((await bridge()).checkRollbackReleases()).rejects.toThrow('Failed to fetch')
    expect(console.warn).toHaveBeenCalledWith('[updater] native rollback release history fetch failed; falling back to browser fetch')
  })

  it('a history of older versions is offered, five at most, in document order', async () => {
    mockShell.handlePlugin('app:getVersion', () => '2.0.0')
    const entries = ['1.9', '0.1', '1.8', '3.0', '1.7', '1.6', '1.5', '1.4'].map((v) => ({ version: v, url: `https://h/A_${v}_x64.msi` }))
    mockShell.handle('fetch_release_json', () => JSON.stringify({ releases: entries }))
    vi.stubGlobal('navigator', { platform: 'Win32', userAgent: 'Windows' })
    const history = await (await bridge()).checkRollbackReleases()
    vi.unstubAllGlobals()
    expect(history.available).toBe(true)
    expect(history.releases.map((r) => r.version)).toEqual(['1.9', '0.1', '1.8', '1.7', '1.6'])
  })

  it('a name without a mode word gives an empty history without any fetch', async () => {
    mockShell.handlePlugin('app:getName', () => 'Something')
    expect(await (await bridge()).checkRollbackReleases()).toEqual({ available: false, currentVersion: '0.2.16', channel: null, releases: [] })
    expect(mockShell.calls.some((c) => c.cmd === 'fetch_release_json')).toBe(false)
  })
})

describe('signed updates', () => {
  it('the shell answering no update gives an unavailable result and logs the check', async () => {
    expect(await (await bridge()).checkForAppUpdate()).toEqual({ available: false, currentVersion: '0.2.16', version: null })
    expect(logged()).toEqual(['check-start', 'check-empty'])
  })

  it('a manifest without this platform is a warning, not a failure', async () => {
    mockShell.handlePlugin('updater:check', () => {
      throw 'the platform `linux-x86_64` was not found on the response `platforms` object'
    })
    expect(await (await bridge()).checkForAppUpdate()).toMatchObject({ available: false, warning: 'missingPlatform' })
    expect(logged()).toEqual(['check-start', 'check-missing-platform'])
  })

  it('two install requests make one download; a failed download keeps the update for a retry', async () => {
    const update: UpdateInfo = { currentVersion: '0.2.16', version: '0.3.0', date: null, body: 'notes' }
    mockShell.handlePlugin('updater:check', () => update)
    let downloads = 0
    mockShell.handlePlugin('updater:download', () => {
      downloads += 1
      throw new Error('network down')
    })
    const { checkForAppUpdate, installPendingAppUpdate } = await bridge()
    await checkForAppUpdate()
    const first = installPendingAppUpdate()
    expect(installPendingAppUpdate()).toBe(first)
    await expect(first).rejects.toThrow('network down')
    await expect(installPendingAppUpdate()).rejects.toThrow('network down')
    expect(downloads).toBe(2)
    expect(mockShell.calls.filter((c) => c.cmd === 'prepare_update_install')).toEqual([])
    expect(logged().filter((p) => p === 'check-start')).toHaveLength(1)
  })

  it.each([
    ['the platform `linux-x86_64` was not found on the response `platforms` object', true],
    ["the platform 'darwin-aarch64' was not found on the response \"platforms\" object", true],
    ['The Platform darwin-aarch64 was  not found\non the response platforms object', true],
    [{ errorMsg: 'the platform windows_x86-64 was not found on the response platforms object' }, true],
    [new Error('the platform `linux x86` was not found on the response `platforms` object'), false],
    ['the platform `linux/x86` was not found on the response `platforms` object', false],
    ['the platform was not found', false],
  ])('missing-platform detector: %s → %s', async (error, expected) =>
    expect((await bridge()).isMissingSignedUpdatePlatformError(error)).toBe(expected))

  it('an install that fails after the preparation asks for a restart, then exits with 0 when that fails too', async () => {
    const update: UpdateInfo = { currentVersion: '0.2.16', version: '0.3.0', date: null, body: null }
    mockShell.handlePlugin('updater:check', () => update)
    mockShell.handlePlugin('updater:download', () => null)
    mockShell.handlePlugin('updater:install', () => {
      throw new Error('swap refused')
    })
    mockShell.handle('request_update_restart', () => {
      throw { errorCode: 'IN0001', errorMsg: 'gone' }
    })
    const exits: unknown[] = []
    mockShell.handlePlugin('process:exit', (args) => void exits.push(args))
    const { checkForAppUpdate, installPendingAppUpdate } = await bridge()
    await checkForAppUpdate()
    void installPendingAppUpdate()
    await vi.waitFor(() => expect(exits).toEqual([{ code: 0 }]))
    const order = mockShell.calls.map((c) => c.cmd).filter((c) => c === 'prepare_update_install' || c === 'request_update_restart')
    expect(order).toEqual(['prepare_update_install', 'request_update_restart'])
    await vi.waitFor(() => expect(logged()).toContain('install-failed'))
    expect(logged().slice(logged().indexOf('download-start'))).toEqual(
      expect.arrayContaining(['download-start', 'download-complete', 'prepare-start', 'prepare-complete', 'install-start-native']),
    )
  })

  it('serialises nested and circular errors within the depth limit', async () => {
    const { serializeUpdaterError } = await bridge()
    const loop: Record<string, unknown> = { code: 1 }
    loop.cause = loop
    expect(serializeUpdaterError(loop)).toEqual({ constructorName: 'Object', code: 1, cause: { value: '[circular error reference]' } })
    expect(serializeUpdaterError('x', 5)).toEqual({ value: '[max error serialization depth reached]' })
  })
})
