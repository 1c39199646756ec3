// The product metadata of the page, loaded from the desktop program's snapshot.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { getMetadataSnapshot } from '@/api/metadata'

export const useProductStore = defineStore('products', () => {
  const snapshot = ref<unknown>(null)
  const error = ref<unknown>(null)
  let running: Promise<void> | null = null

  /** Loads the snapshot; a call while a load runs shares it; never fails. */
  function loadProducts(): Promise<void> {
    running ??= (async () => {
      try {
        snapshot.value = await getMetadataSnapshot()
        error.value = null
      } catch (failure) {
        console.error('[ProductStore] Failed to load products', failure)
        error.value = failure
      } finally {
        running = null
      }
    })()
    return running
  }

  return { snapshot, error, loadProducts }
})
