// The page's update state: one status word, the last check's result, the install's phase and
// download progress. One check at a time (later callers share it), one auto-refresh timer
// however many footers show the badge, and the install of an available update.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import type { DownloadEvent } from '@/shell'
import { UpdateService } from '@/services/updateService'
import type { UpdaterCheckResult } from '@/updater/updaterBridge'

export const APP_UPDATE_REFRESH_INTERVAL_MS = 4 * 60 * 60 * 1000

export type AppUpdateStatus = 'idle' | 'checking' | 'upToDate' | 'warning' | 'available' | 'installing' | 'error'
export type AppUpdateInstallPhase = 'idle' | 'downloading' | 'installing'

/** The whole-number percentage downloaded, capped at 100; null without a positive length. */
export function downloadPercent(downloaded: number, contentLength: number | null): number | null {
  if (contentLength === null || !(contentLength > 0)) return null
  return Math.min(100, Math.floor((downloaded / contentLength) * 100))
}

export const useAppUpdateStore = defineStore('appUpdate', () => {
  const status = ref<AppUpdateStatus>('idle')
  const lastResult = ref<UpdaterCheckResult | null>(null)
  const lastError = ref<unknown>(null)
  const installPhase = ref<AppUpdateInstallPhase>('idle')
  const downloadedBytes = ref(0)
  const downloadContentLength = ref<number | null>(null)
  let checkInFlight: Promise<UpdaterCheckResult | null> | null = null
  let refreshTimer: ReturnType<typeof setInterval> | null = null
  let refreshConsumers = 0

  const currentVersion = computed(() => lastResult.value?.currentVersion ?? null)
  const availableVersion = computed(() => (lastResult.value?.available ? lastResult.value.version : null))
  const isChecking = computed(() => status.value === 'checking')
  const isAvailable = computed(() => status.value === 'available')
  const isInstalling = computed(() => status.value === 'installing')
  const hasWarning = computed(() => status.value === 'warning')
  const hasError = computed(() => status.value === 'error')
  const downloadProgressPercent = computed(() => downloadPercent(downloadedBytes.value, downloadContentLength.value))

  async function runCheck(): Promise<UpdaterCheckResult> {
    status.value = 'checking'
    lastError.value = null
    try {
      const result = await UpdateService.checkForUpdate()
      lastResult.value = result
      status.value = result.available ? 'available' : result.warning ? 'warning' : 'upToDate'
      return result
    } catch (error) {
      status.value = 'error'
      lastResult.value = null
      lastError.value = error
      throw error
    }
  }

  function checkForUpdate(force = false): Promise<UpdaterCheckResult | null> {
    if (checkInFlight) return checkInFlight
    if (status.value === 'installing') return Promise.resolve(lastResult.value)
    if (!force && (status.value === 'checking' || status.value === 'available')) return Promise.resolve(lastResult.value)
    const check = runCheck().finally(() => {
      if (checkInFlight === check) checkInFlight = null
    })
    checkInFlight = check
    return check
  }

  const ensureChecked = () => (status.value === 'idle' ? checkForUpdate() : Promise.resolve(lastResult.value))

  function startAutoRefresh(): void {
    refreshConsumers += 1
    refreshTimer ??= setInterval(() => void checkForUpdate(true).catch(() => undefined), APP_UPDATE_REFRESH_INTERVAL_MS)
  }

  function stopAutoRefresh(): void {
    refreshConsumers = Math.max(0, refreshConsumers - 1)
    if (refreshConsumers === 0 && refreshTimer) {
      clearInterval(refreshTimer)
      refreshTimer = null
    }
  }

  function onDownloadEvent(event: DownloadEvent): void {
    if (event.event === 'Started') {
      installPhase.value = 'downloading'
      downloadedBytes.value = 0
      downloadContentLength.value = event.data.contentLength ?? null
    } else if (event.event === 'Progress') {
      installPhase.value = 'downloading'
      downloadedBytes.value += event.data.chunkLength
    } else {
      installPhase.value = 'installing'
    }
  }

  async function installAvailableUpdate(): Promise<void> {
    if (!lastResult.value?.available) return
    status.value = 'installing'
    lastError.value = null
    installPhase.value = 'idle'
    downloadedBytes.value = 0
    downloadContentLength.value = null
    try {
      await UpdateService.installPendingUpdate(onDownloadEvent)
      status.value = 'idle'
      lastResult.value = null
    } catch (error) {
      status.value = 'error'
      lastError.value = error
      throw error
    } finally {
      installPhase.value = 'idle'
    }
  }

  function resetUpdateState(): void {
    status.value = 'idle'
    lastResult.value = null
    lastError.value = null
    installPhase.value = 'idle'
    downloadedBytes.value = 0
    downloadContentLength.value = null
    checkInFlight = null
    if (refreshTimer) clearInterval(refreshTimer)
    refreshTimer = null
    refreshConsumers = 0
  }

  return {
    status,
    lastResult,
    lastError,
    installPhase,
    downloadedBytes,
    downloadContentLength,
    currentVersion,
    availableVersion,
    isChecking,
    isAvailable,
    isInstalling,
    hasWarning,
    hasError,
    downloadProgressPercent,
    checkForUpdate,
    ensureChecked,
    startAutoRefresh,
    stopAutoRefresh,
    installAvailableUpdate,
    resetUpdateState,
  }
})
