// The guide reader's catalogue: starts from the compiled-in guides, then follows the running
// mode, variant and language, reloading from the desktop program's guide folders. Reloads may
// overlap; only the newest one replaces the list or ends the busy state.
import { computed, onMounted, ref, shallowRef, watch, type Ref } from 'vue'
import { app } from '@/shell'
import { useModeStore } from '@/stores/mode'
import { loadUserGuidesCatalog, loadUserGuidesCatalogAsync } from './bundledGuides'
import { guideFilterContext } from './guideList'
import type { GuideLocale, UserGuideItem } from './userGuidesCatalog'

export function useUserGuides(locale: Ref<GuideLocale>) {
  const mode = useModeStore()
  const appName = ref('')
  const context = computed(() => guideFilterContext(mode.modeId, appName.value))
  const guides = shallowRef<UserGuideItem[]>(loadUserGuidesCatalog(locale.value, context.value))
  const busy = ref(false)
  const started = ref(false)
  let newest = 0

  async function reload(): Promise<void> {
    const sequence = ++newest
    busy.value = true
    try {
      const list = await loadUserGuidesCatalogAsync(locale.value, context.value)
      if (sequence === newest) guides.value = list
    } finally {
      if (sequence === newest) busy.value = false
    }
  }

  const contextKey = computed(() => `${locale.value}|${context.value.mode}|${context.value.isTerminal}`)
  watch([contextKey, started], () => {
    if (started.value) void reload()
  })

  onMounted(async () => {
    // Without a manifest only the shared guides fit; that is no error for the trader.
    await mode.load().catch(() => undefined)
    appName.value = await app.getName().catch(() => mode.productName)
    started.value = true
  })

  return { guides, busy, reload }
}
