// The page's update state: one check per page at least, a periodic refresh while a footer
// shows it, and the install of an available update.
import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { UpdateService } from '@/services/updateService'
import type { UpdaterCheckResult } from '@/updater/updaterBridge'

export const UPDATE_REFRESH_INTERVAL_MS = 30 * 60 * 1000

export const useUpdateStore = defineStore('update', () => {
  const checking = ref(false)
  const installing = ref(false)
  const updateAvailable = ref(false)
  const error = ref<string | null>(null)
  const warning = ref<string | null>(null)
  const availableVersion = ref<string | null>(null)
  const currentVersion = ref<string | null>(null)
  const lastCheck = ref<UpdaterCheckResult | null>(null)
  const installPhase = ref<'idle' | 'downloading' | 'installing'>('idle')
  const downloadPercent = ref<number | null>(null)
  let checked: Promise<void> | null = null
  let timer: ReturnType<typeof setInterval> | null = null
  let refreshUsers = 0

  async function checkNow(): Promise<void> {
    if (checking.value) return
    checking.value = true
    error.value = null
    try {
      const result = await UpdateService.checkForUpdate()
      lastCheck.value = result
      updateAvailable.value = result.available
      availableVersion.value = result.version
      currentVersion.value = result.currentVersion || null
      warning.value = result.warning ?? null
    } catch (failure) {
      error.value = failure instanceof Error ? failure.message : String(failure)
    } finally {
      checking.value = false
    }
  }

  const ensureChecked = () => (checked ??= checkNow())

  function startPeriodicRefresh(): void {
    refreshUsers += 1
    timer ??= setInterval(() => void checkNow(), UPDATE_REFRESH_INTERVAL_MS)
  }

  function stopPeriodicRefresh(): void {
    refreshUsers = Math.max(0, refreshUsers - 1)
    if (refreshUsers === 0 && timer) {
      clearInterval(timer)
      timer = null
    }
  }

  async function installAvailable(): Promise<void> {
    installing.value = true
    installPhase.value = 'downloading'
    downloadPercent.value = null
    let total: number | null = null
    let received = 0
    try {
      await UpdateService.installPendingUpdate((event) => {
        if (event.event === 'Started') total = event.data.contentLength
        if (event.event === 'Progress') {
          received += event.data.chunkLength
          downloadPercent.value = total ? Math.min(100, Math.round((received / total) * 100)) : null
        }
        if (event.event === 'Finished') installPhase.value = 'installing'
      })
    } catch (failure) {
      error.value = failure instanceof Error ? failure.message : String(failure)
      throw failure
    } finally {
      installing.value = false
      installPhase.value = 'idle'
    }
  }

  return {
    checking: readonly(checking),
    installing: readonly(installing),
    updateAvailable: readonly(updateAvailable),
    error: readonly(error),
    warning: readonly(warning),
    availableVersion: readonly(availableVersion),
    currentVersion: readonly(currentVersion),
    lastCheck: readonly(lastCheck),
    installPhase: readonly(installPhase),
    downloadPercent: readonly(downloadPercent),
    checkNow,
    ensureChecked,
    startPeriodicRefresh,
    stopPeriodicRefresh,
    installAvailable,
  }
})
