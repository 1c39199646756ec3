// The trader's broker connections as the broker-connection screen and order entry see them,
// with the products loaded per connection and the busy marks of the screen's actions.
import { defineStore } from 'pinia'
import { readonly, ref, type Ref } from 'vue'
import * as api from '@/api/brokerConnections'
import type {
  BrokerConnectionCreateRequest,
  BrokerConnectionCredentialsUpdateRequest,
  BrokerConnectionRecord,
  BrokerConnectionStatus,
  Product,
} from '@/api/types'
import { compareConnections } from '@/utils/brokerConnectionOrder'
import { useProductStore } from './products'
import { createSessionGuard } from './sessionGuard'
import { useTradingAccountStore } from './tradingAccounts'

export const REFRESH_INTERVAL_MS = 2000

type ById<T> = Record<string, T>

/** A connection that is up or coming up, whose record the refresh keeps current. */
export const isLiveStatus = (status: BrokerConnectionStatus): boolean => status === 'connected' || status === 'connecting'

/** A copy of `map` with `id` set to `value`, or without `id` when `value` is undefined. */
function withEntry<T>(map: Ref<ById<T>>, id: string, value: T | undefined): void {
  const { [id]: _gone, ...rest } = map.value
  map.value = value === undefined ? rest : { ...rest, [id]: value }
}

export const useBrokerConnectionStore = defineStore('broker-connections', () => {
  const connections = ref<BrokerConnectionRecord[]>([])
  const loading = ref(false)
  const saving = ref(false)
  const productCountsById = ref<ById<number>>({})
  const loadingProductsById = ref<ById<boolean>>({})
  const savingPasswordById = ref<ById<boolean>>({})
  let timer: ReturnType<typeof setInterval> | null = null
  const guard = createSessionGuard()

  /** Accounts and products follow a connection coming or going; their failures show on their own. */
  const reloadDependents = async () => {
    await useTradingAccountStore().load().catch(() => undefined)
    await useProductStore().loadProducts()
  }

  /** Keeps the list fresh only while a connection is live or on its way; a running timer goes on. */
  function updateRefreshLoop(): void {
    const live = connections.value.some((c) => isLiveStatus(c.status))
    if (live && !timer) timer = setInterval(() => void load().catch(() => undefined), REFRESH_INTERVAL_MS)
    if (!live && timer) {
      clearInterval(timer)
      timer = null
    }
  }

  async function load(): Promise<void> {
    if (loading.value) return
    loading.value = true
    const current = guard.mark()
    try {
      const list = await api.listBrokerConnections()
      if (!current()) return
      connections.value = [...list].sort(compareConnections)
      updateRefreshLoop()
    } finally {
      if (current()) loading.value = false
    }
  }

  /** Files a record the program answered, unless the trader it was asked for has left. */
  async function putRecord(reply: Promise<BrokerConnectionRecord>): Promise<BrokerConnectionRecord> {
    const current = guard.mark()
    const record = await reply
    if (!current()) return record
    connections.value = [...connections.value.filter((c) => c.connection_id !== record.connection_id), record].sort(compareConnections)
    updateRefreshLoop()
    return record
  }

  async function createConnection(req: BrokerConnectionCreateRequest): Promise<BrokerConnectionRecord> {
    saving.value = true
    try {
      return await putRecord(api.createBrokerConnection(req))
    } finally {
      saving.value = false
    }
  }

  async function savePassword(req: BrokerConnectionCredentialsUpdateRequest): Promise<BrokerConnectionRecord> {
    const id = req.connection_id
    withEntry(savingPasswordById, id, true)
    try {
      return await putRecord(api.saveBrokerConnectionPassword(req))
    } finally {
      withEntry(savingPasswordById, id, undefined)
    }
  }

  async function connectConnection(connectionId: string): Promise<BrokerConnectionRecord> {
    const record = await putRecord(api.connectBrokerConnection({ connection_id: connectionId }))
    await reloadDependents()
    return record
  }

  async function disconnectConnection(connectionId: string): Promise<BrokerConnectionRecord> {
    const record = await putRecord(api.disconnectBrokerConnection({ connection_id: connectionId }))
    await reloadDependents()
    return record
  }

  async function removeConnection(connectionId: string): Promise<void> {
    await api.removeBrokerConnection({ connection_id: connectionId })
    connections.value = connections.value.filter((c) => c.connection_id !== connectionId)
    updateRefreshLoop()
    for (const map of [productCountsById, loadingProductsById, savingPasswordById] as Ref<ById<unknown>>[]) {
      withEntry(map, connectionId, undefined)
    }
    await reloadDependents()
  }

  async function loadProducts(connectionId: string): Promise<Product[]> {
    withEntry(loadingProductsById, connectionId, true)
    const current = guard.mark()
    try {
      const products = await api.getBrokerConnectionProducts({ connection_id: connectionId })
      if (current()) withEntry(productCountsById, connectionId, products.length)
      return products
    } finally {
      withEntry(loadingProductsById, connectionId, undefined)
    }
  }

  const productCount = (connectionId: string) => productCountsById.value[connectionId] ?? 0
  const refreshing = () => timer !== null

  /** Forgets every connection and mark, replies still on their way included, and stops the refresh. */
  function clear(): void {
    guard.end()
    connections.value = []
    loading.value = false
    saving.value = false
    productCountsById.value = {}
    loadingProductsById.value = {}
    savingPasswordById.value = {}
    updateRefreshLoop()
  }

  // The list is loaded by the broker-connection screen when it is shown, not at sign-in.
  const hydrate = async (): Promise<void> => undefined

  return {
    connections: readonly(connections),
    loading: readonly(loading),
    saving: readonly(saving),
    productCountsById: readonly(productCountsById),
    loadingProductsById: readonly(loadingProductsById),
    savingPasswordById: readonly(savingPasswordById),
    load,
    clear,
    createConnection,
    savePassword,
    connectConnection,
    disconnectConnection,
    removeConnection,
    loadProducts,
    productCount,
    refreshing,
    hydrate,
    dehydrate: clear,
  }
})
