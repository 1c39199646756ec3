import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { i18n } from '@/i18n'
import type { DownloadEvent } from '@/shell'
import type { UpdaterCheckResult } from '@/updater/updaterBridge'

// The store runs against a scripted update service: each test says what a check and an
// install do.
const service = vi.hoisted(() => ({
  checkForUpdate: vi.fn<() => Promise<UpdaterCheckResult>>(),
  installPendingUpdate: vi.fn<(onEvent: (event: DownloadEvent) => void) => Promise<void>>(),
}))
vi.mock('@/services/updateService', () => ({ UpdateService: service }))

const { useAppUpdateStore, APP_UPDATE_REFRESH_INTERVAL_MS, downloadPercent } = await import('@/stores/appUpdate')
const UpdateBadge = (await import('@/chrome/badges/UpdateBadge.vue')).default

const available: UpdaterCheckResult = { available: true, currentVersion: '0.2.16', version: '0.3.0', date: null, body: null }
const upToDate: UpdaterCheckResult = { available: false, currentVersion: '0.2.16', version: null }

let pinia: Pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  service.checkForUpdate.mockReset()
  service.installPendingUpdate.mockReset()
})
afterEach(() => {
  useAppUpdateStore().resetUpdateState()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('the app update store', () => {
  it.each([
    ['available', available, 'available', '0.3.0'],
    ['up to date', upToDate, 'upToDate', null],
    ['no signed artefact', { ...upToDate, warning: 'missingPlatform' as const }, 'warning', null],
  ])('a check finding %s sets its status word', async (_name, result, status, version) => {
    service.checkForUpdate.mockResolvedValue(result)
    const store = useAppUpdateStore()
    await store.checkForUpdate()
    expect([store.status, store.availableVersion, store.currentVersion]).toEqual([status, version, '0.2.16'])
  })

  it('a failed check is the error state, clears the result and is thrown', async () => {
    service.checkForUpdate.mockResolvedValueOnce(upToDate).mockRejectedValueOnce(new Error('offline'))
    const store = useAppUpdateStore()
    await store.checkForUpdate()
    await expect(store.checkForUpdate(true)).rejects.toThrow('offline')
    expect([store.status, store.lastResult, (store.lastError as Error).message]).toEqual(['error', null, 'offline'])
  })

  it('callers during a check share it; an available result is kept unless forced', async () => {
    let finish!: (result: UpdaterCheckResult) => void
    service.checkForUpdate.mockImplementation(() => new Promise((resolve) => (finish = resolve)))
    const store = useAppUpdateStore()
    const first = store.checkForUpdate()
    const second = store.checkForUpdate(true)
    finish(available)
    expect([await first, await second]).toEqual([available, available])
    expect(await store.checkForUpdate()).toEqual(available)
    await store.ensureChecked()
    expect(service.checkForUpdate).toHaveBeenCalledTimes(1)
  })

  it('download events drive the phase and a floored, capped percentage', async () => {
    service.checkForUpdate.mockResolvedValue(available)
    const seen: [string, number | null][] = []
    const store = useAppUpdateStore()
    service.installPendingUpdate.mockImplementation(async (onEvent) => {
      const note = () => seen.push([store.installPhase, store.downloadProgressPercent])
      onEvent({ event: 'Started', data: { contentLength: null } })
      onEvent({ event: 'Progress', data: { chunkLength: 10 } })
      note()
      onEvent({ event: 'Started', data: { contentLength: 3 } })
      onEvent({ event: 'Progress', data: { chunkLength: 1 } })
      note()
      onEvent({ event: 'Progress', data: { chunkLength: 5 } })
      note()
      onEvent({ event: 'Finished' })
      note()
      throw new Error('install refused')
    })
    await store.checkForUpdate()
    await expect(store.installAvailableUpdate()).rejects.toThrow('install refused')
    expect(seen).toEqual([['downloading', null], ['downloading', 33], ['downloading', 100], ['installing', 100]])
    expect(store.status).toBe('error')
    expect([downloadPercent(5, 0), downloadPercent(199, 200)]).toEqual([null, 99])
  })

  it('installs nothing without an available update', async () => {
    await useAppUpdateStore().installAvailableUpdate()
    expect(service.installPendingUpdate).not.toHaveBeenCalled()
  })

  it('runs one refresh timer for two consumers, forced every 4 hours, until both stop', async () => {
    vi.useFakeTimers()
    service.checkForUpdate.mockResolvedValue(available)
    const store = useAppUpdateStore()
    store.startAutoRefresh()
    store.startAutoRefresh()
    await vi.advanceTimersByTimeAsync(APP_UPDATE_REFRESH_INTERVAL_MS)
    expect(service.checkForUpdate).toHaveBeenCalledTimes(1)
    store.stopAutoRefresh()
    await vi.advanceTimersByTimeAsync(APP_UPDATE_REFRESH_INTERVAL_MS)
    expect(service.checkForUpdate).toHaveBeenCalledTimes(2)
    store.stopAutoRefresh()
    store.stopAutoRefresh()
    await vi.advanceTimersByTimeAsync(3 * APP_UPDATE_REFRESH_INTERVAL_MS)
    expect(service.checkForUpdate).toHaveBeenCalledTimes(2)
  })
})

describe('the update badge', () => {
  const mountBadge = () => mount(UpdateBadge, { props: { version: '0.2.16' }, global: { plugins: [pinia, i18n] }, attachTo: document.body })

  it('two badges check once and share one timer; a double click starts one check', async () => {
    vi.useFakeTimers()
    let finish!: (result: UpdaterCheckResult) => void
    service.checkForUpdate.mockImplementation(() => new Promise((resolve) => (finish = resolve)))
    const [one, two] = [mountBadge(), mountBadge()]
    await flushPromises()
    expect(service.checkForUpdate).toHaveBeenCalledTimes(1)
    finish(upToDate)
    await flushPromises()
    expect(one.get('[data-test="update-badge"]').attributes('aria-label')).toBe('Up to date')

    const button = one.get('[data-test="update-badge"]')
    await button.trigger('click')
    await button.trigger('click')
    expect(service.checkForUpdate).toHaveBeenCalledTimes(2)
    finish(available)
    await flushPromises()
    expect(two.get('[data-test="update-badge"]').attributes('aria-label')).toBe('Update v0.3.0')

    one.unmount()
    await vi.advanceTimersByTimeAsync(APP_UPDATE_REFRESH_INTERVAL_MS)
    expect(service.checkForUpdate).toHaveBeenCalledTimes(3)
    finish(available)
    two.unmount()
    await vi.advanceTimersByTimeAsync(APP_UPDATE_REFRESH_INTERVAL_MS)
    expect(service.checkForUpdate).toHaveBeenCalledTimes(3)
  })
})
