import { defineStore } from 'pinia'
import { computed, readonly, ref } from 'vue'
import { getModeManifest } from '@/api/mode'
import type { ModeConfig } from '@/api/types'

export const useModeStore = defineStore('mode', () => {
  const manifest = ref<ModeConfig | null>(null)
  const loading = ref(false)
  /** The failure of the last load as it came, put into words where it is shown. */
  const error = ref<unknown>(null)

  const productName = computed(() => (manifest.value ? manifest.value.brand.product_name : 'Vozira Kelvo'))
  const brandName = computed(() => (manifest.value ? manifest.value.brand.name : 'Vozira'))
  const brandLogo = computed(() => manifest.value?.brand.logo ?? '')
  const modeId = computed(() => manifest.value?.mode_id ?? null)
  /** Mode `zelk`: its identifier or its type is "zelk", ASCII case ignored; any other mode is handled as `vj`. */
  const isZelk = computed(() =>
    [manifest.value?.mode_id, manifest.value?.mode_type].some((word) => word?.toLowerCase() === 'zelk'),
  )

  const isFeatureEnabled = (name: string) =>
    manifest.value?.features?.[name]?.available === true

  let inFlight: Promise<void> | null = null

  /** One load runs at a time; a call while it runs waits for it and shares its outcome. */
  function load(force = false): Promise<void> {
    if (inFlight) return inFlight
    if (manifest.value && !force) return Promise.resolve()
    loading.value = true
    error.value = null
    inFlight = (async () => {
      try {
        manifest.value = await getModeManifest()
      } catch (failure) {
        error.value = failure ?? null
        throw failure
      } finally {
        loading.value = false
        inFlight = null
      }
    })()
    return inFlight
  }

  const clearError = () => void (error.value = null)

  return { manifest: readonly(manifest), loading: readonly(loading), error: readonly(error), productName, brandName, brandLogo, modeId, isZelk, isFeatureEnabled, load, clearError }
})
