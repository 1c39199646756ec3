import { defineStore } from 'pinia'
import { ref } from 'vue'
import * as api from '@/api/brokerConnections'
import type { BrokerConnectionCreateRequest, BrokerConnectionRecord } from '@/api/types'
import { useProductStore } from './products'
import { useTradingAccountsStore } from './tradingAccounts'

export const REFRESH_INTERVAL_MS = 2000

const byDisplayName = (a: BrokerConnectionRecord, b: BrokerConnectionRecord) =>
  a.display_name.localeCompare(b.display_name) || (a.connection_id < b.connection_id ? -1 : a.connection_id > b.connection_id ? 1 : 0)

export const useBrokerConnectionsStore = defineStore('broker-connections', () => {
  const connections = ref<BrokerConnectionRecord[]>([])
  const loading = ref(false)
  const saving = ref(false)
  const productCounts = ref<Record<string, number>>({})
  const productsLoading = ref<Record<string, boolean>>({})
  const passwordSaving = ref<Record<string, boolean>>({})
  let timer: ReturnType<typeof setInterval> | null = null

  const reloadDependents = async () => {
    await useTradingAccountsStore().load().catch(() => undefined)
    await useProductStore().loadProducts()
  }

  /** Keeps the list fresh only while a connection is live or on its way. */
  function recheckRefreshLoop(): void {
    const live = connections.value.some((c) => c.status === 'connected' || c.status === 'connecting')
    if (live && !timer) timer = setInterval(() => void load().catch(() => undefined), REFRESH_INTERVAL_MS)
    if (!live && timer) {
      clearInterval(timer)
      timer = null
    }
  }

  async function load(): Promise<void> {
    if (loading.value) return
    loading.value = true
    try {
      connections.value = await api.listBrokerConnections()
      recheckRefreshLoop()
    } finally {
      loading.value = false
    }
  }

  function replace(record: BrokerConnectionRecord): BrokerConnectionRecord {
    connections.value = [...connections.value.filter((c) => c.connection_id !== record.connection_id), record].sort(byDisplayName)
    recheckRefreshLoop()
    return record
  }

  async function create(req: BrokerConnectionCreateRequest): Promise<BrokerConnectionRecord> {
    saving.value = true
    try {
      return replace(await api.createBrokerConnection(req))
    } finally {
      saving.value = false
    }
  }

  async function savePassword(connectionId: string, brokerPassword: string): Promise<BrokerConnectionRecord> {
    passwordSaving.value = { ...passwordSaving.value, [connectionId]: true }
    try {
      return replace(await api.saveBrokerConnectionPassword({ connection_id: connectionId, broker_password: brokerPassword }))
    } finally {
      passwordSaving.value = { ...passwordSaving.value, [connectionId]: false }
    }
  }

  async function connect(connectionId: string): Promise<BrokerConnectionRecord> {
    const record = replace(await api.connectBrokerConnection({ connection_id: connectionId }))
    await reloadDependents()
    return record
  }

  async function disconnect(connectionId: string): Promise<BrokerConnectionRecord> {
    const record = replace(await api.disconnectBrokerConnection({ connection_id: connectionId }))
    await reloadDependents()
    return record
  }

  async function remove(connectionId: string): Promise<void> {
    await api.removeBrokerConnection({ connection_id: connectionId })
    connections.value = connections.value.filter((c) => c.connection_id !== connectionId)
    recheckRefreshLoop()
    for (const map of [productCounts, productsLoading, passwordSaving]) {
      const { [connectionId]: _gone, ...rest } = map.value
      map.value = rest as never
    }
    await reloadDependents()
  }

  async function loadProducts(connectionId: string): Promise<unknown[]> {
    productsLoading.value = { ...productsLoading.value, [connectionId]: true }
    try {
      const products = await api.getBrokerConnectionProducts({ connection_id: connectionId })
      productCounts.value = { ...productCounts.value, [connectionId]: products.length }
      return products
    } finally {
      productsLoading.value = { ...productsLoading.value, [connectionId]: false }
    }
  }

  const productCount = (connectionId: string) => productCounts.value[connectionId] ?? 0
  const refreshing = () => timer !== null

  function clear(): void {
    connections.value = []
    if (timer) clearInterval(timer)
    timer = null
  }

  return {
    connections,
    loading,
    saving,
    productCounts,
    productsLoading,
    passwordSaving,
    load,
    create,
    savePassword,
    connect,
    disconnect,
    remove,
    loadProducts,
    productCount,
    refreshing,
    clear,
  }
})
