// The product metadata of the page, loaded from the desktop program's snapshot.
import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { getMetadataSnapshot } from '@/api/metadata'
import { createSessionGuard } from './sessionGuard'

export const useProductStore = defineStore('products', () => {
  const snapshot = ref<unknown>(null)
  const error = ref<unknown>(null)
  let running: Promise<void> | null = null
  const guard = createSessionGuard()

  /** Loads the snapshot; a call while a load runs shares it; never fails. */
  function loadProducts(): Promise<void> {
    running ??= (async () => {
      const current = guard.mark()
      try {
        const loaded = await getMetadataSnapshot()
        if (!current()) return
        snapshot.value = loaded
        error.value = null
      } catch (failure) {
        console.error('[ProductStore] Failed to load products', failure)
        if (current()) error.value = failure
      } finally {
        if (current()) running = null
      }
    })()
    return running
  }

  // Loaded once a window with a session has mounted, not at sign-in.
  const hydrate = async (): Promise<void> => undefined

  function dehydrate(): void {
    guard.end()
    running = null
    snapshot.value = null
    error.value = null
  }

  return { snapshot: readonly(snapshot), error: readonly(error), loadProducts, hydrate, dehydrate }
})
