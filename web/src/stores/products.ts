// The page's one source of products, contracts per product, instrument trees and tick sizes,
// mirrored from the desktop program's catalogue. Loads are shared: one snapshot load (and at
// most one forced reload behind it) and one contract-list load per product at a time.
import { defineStore } from 'pinia'
import { computed, readonly, ref, shallowRef } from 'vue'
import { getContractList, getMetadataSnapshot, searchContracts as searchContractsCommand } from '@/api/metadata'
import type { Contract, ContractSearchItemDto, EnumMappings, MetadataSnapshot, Product } from '@/shared/events.generated'
import {
  buildContractSearchRequest,
  buildInstrumentTrees,
  buildTickMaps,
  keyedProducts,
  resolvePriceDecimals as priceDecimalsFrom,
  resolveTickSize as tickSizeFrom,
  type InstrumentTrees,
  type TickMaps,
} from './productCatalogue'
import { createSessionGuard } from './sessionGuard'

export const PRODUCTS_LOAD_FAILED = 'failed_to_load_products'

export interface EnsureContractsOptions {
  /** A failure is logged as a warning and not passed on. */
  bestEffort?: boolean
  /** Who asked, for the warning. */
  context?: string
}

const emptyTrees = (): InstrumentTrees => ({ treeOptions: [], optionTreeOptions: [], optionKindTreeOptions: [] })
const emptyTicks = (): TickMaps => ({
  productTickSizeByCode: new Map(),
  contractTickSizeById: new Map(),
  tickDecimalsByContractId: new Map(),
})

export const useProductStore = defineStore('product', () => {
  const metadataSnapshot = shallowRef<MetadataSnapshot | null>(null)
  const enumMappings = shallowRef<EnumMappings | null>(null)
  const revision = ref(0)
  const loadingComplete = ref(true)
  const loading = ref(false)
  const error = ref<string | null>(null)
  const contractsByProduct = shallowRef<ReadonlyMap<string, readonly Contract[]>>(new Map())
  const contractsLoading = shallowRef<ReadonlySet<string>>(new Set())
  const trees = shallowRef<InstrumentTrees>(emptyTrees())
  const ticks = shallowRef<TickMaps>(emptyTicks())
  const tickMetadataRevision = ref(0)

  let products = new Map<string, Product>()
  let loadProductsPromise: Promise<void> | null = null
  let forcedLoadProductsPromise: Promise<void> | null = null
  const contractLoads = new Map<string, Promise<void>>()
  const guard = createSessionGuard()

  function rebuild(): void {
    ticks.value = buildTickMaps(products, contractsByProduct.value)
    tickMetadataRevision.value += 1
    trees.value = buildInstrumentTrees(products, contractsByProduct.value)
  }

  /** Takes a snapshot in; contracts of products it no longer lists are dropped. */
  function applySnapshot(snapshot: MetadataSnapshot): void {
    metadataSnapshot.value = snapshot
    enumMappings.value = snapshot.enum_mappings ?? null
    revision.value = typeof snapshot.revision === 'number' && Number.isFinite(snapshot.revision) ? snapshot.revision : 0
    loadingComplete.value = snapshot.loading_complete !== false
    products = keyedProducts(snapshot.products)
    const kept = new Map<string, readonly Contract[]>()
    for (const [key, list] of contractsByProduct.value) if (products.has(key)) kept.set(key, list)
    contractsByProduct.value = kept
    rebuild()
  }

  async function runLoad(current: () => boolean): Promise<void> {
    try {
      const snapshot = await getMetadataSnapshot()
      if (current()) applySnapshot(snapshot)
    } catch (failure) {
      console.error('[ProductStore] Failed to load products', failure)
      if (current()) error.value = PRODUCTS_LOAD_FAILED
    } finally {
      if (current()) loading.value = false
    }
  }

  function startLoad(): Promise<void> {
    loading.value = true
    error.value = null
    const load = runLoad(guard.mark()).finally(() => {
      if (loadProductsPromise === load) loadProductsPromise = null
    })
    loadProductsPromise = load
    return load
  }

  /** Loads the snapshot; never fails. A forced load asked during a load runs after it. */
  function loadProducts(force = false): Promise<void> {
    if (forcedLoadProductsPromise) return forcedLoadProductsPromise
    if (!loadProductsPromise) return startLoad()
    if (!force) return loadProductsPromise
    const current = guard.mark()
    const forced = loadProductsPromise.then(() => (current() ? startLoad() : undefined)).finally(() => {
      if (forcedLoadProductsPromise === forced) forcedLoadProductsPromise = null
    })
    forcedLoadProductsPromise = forced
    return forced
  }

  /**
   * Loads the snapshot unless one is held or on its way: what a window or a screen needs
   * when it appears, so that a window asks for it once however many screens it opens with.
   */
  function ensureProducts(): Promise<void> {
    return metadataSnapshot.value ? Promise.resolve() : loadProducts()
  }

  function setContractsLoading(key: string, on: boolean): void {
    const next = new Set(contractsLoading.value)
    if (on) next.add(key)
    else next.delete(key)
    contractsLoading.value = next
  }

  async function fetchContracts(key: string): Promise<void> {
    const current = guard.mark()
    setContractsLoading(key, true)
    try {
      const answer = await getContractList([key])
      if (!current()) return
      const merged = new Map(contractsByProduct.value)
      for (const [code, list] of Object.entries(answer?.contracts_by_product ?? {}))
        if (Array.isArray(list)) merged.set(code, list)
      // An answer without the asked product leaves it known as empty, so it is not asked again.
      if (!merged.has(key)) merged.set(key, [])
      contractsByProduct.value = merged
      rebuild()
    } catch (failure) {
      console.error('[ProductStore] Failed to load contracts', failure)
      throw failure
    } finally {
      if (current()) setContractsLoading(key, false)
    }
  }

  /** Makes sure a product's contracts are held; one load per product runs at a time. */
  async function ensureContractsForProduct(key: string, options: EnsureContractsOptions = {}): Promise<void> {
    if (contractsByProduct.value.has(key)) return
    let load = contractLoads.get(key)
    if (!load) {
      const started = fetchContracts(key).finally(() => {
        if (contractLoads.get(key) === started) contractLoads.delete(key)
      })
      contractLoads.set(key, (load = started))
    }
    try {
      await load
    } catch (failure) {
      if (!options.bestEffort) throw failure
      console.warn('[ProductStore] Best-effort contract preload failed', {
        productCode: key,
        context: options.context ?? null,
        error: failure,
      })
    }
  }

  const resolveTickSize = (id: string): number | null => tickSizeFrom(ticks.value, id)
  const resolvePriceDecimals = (id: string): number | null => priceDecimalsFrom(ticks.value, id)

  /** The desktop's ranked contract search. */
  const searchContracts = (query: string, productCode?: string | null, limit?: number | null): Promise<ContractSearchItemDto[]> =>
    searchContractsCommand(buildContractSearchRequest(query, productCode, limit))

  // Loaded once a window with a session has mounted, not at sign-in.
  const hydrate = async (): Promise<void> => undefined

  /** Forgets the catalogue, replies still on their way included. */
  function dehydrate(): void {
    guard.end()
    loadProductsPromise = null
    forcedLoadProductsPromise = null
    contractLoads.clear()
    products = new Map()
    metadataSnapshot.value = null
    enumMappings.value = null
    revision.value = 0
    loadingComplete.value = true
    loading.value = false
    error.value = null
    contractsByProduct.value = new Map()
    contractsLoading.value = new Set()
    trees.value = emptyTrees()
    ticks.value = emptyTicks()
    tickMetadataRevision.value += 1
  }

  return {
    metadataSnapshot: computed(() => metadataSnapshot.value),
    enumMappings: computed(() => enumMappings.value),
    revision: readonly(revision),
    loadingComplete: readonly(loadingComplete),
    loading: readonly(loading),
    error: readonly(error),
    contractsByProduct: computed(() => contractsByProduct.value),
    contractsLoading: computed(() => contractsLoading.value),
    treeOptions: computed(() => trees.value.treeOptions),
    optionTreeOptions: computed(() => trees.value.optionTreeOptions),
    optionKindTreeOptions: computed(() => trees.value.optionKindTreeOptions),
    productTickSizeByCode: computed(() => ticks.value.productTickSizeByCode),
    contractTickSizeById: computed(() => ticks.value.contractTickSizeById),
    tickDecimalsByContractId: computed(() => ticks.value.tickDecimalsByContractId),
    tickMetadataRevision: readonly(tickMetadataRevision),
    loadProducts,
    ensureProducts,
    applySnapshot,
    ensureContractsForProduct,
    resolveTickSize,
    resolvePriceDecimals,
    searchContracts,
    hydrate,
    dehydrate,
  }
})
