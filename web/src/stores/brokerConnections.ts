import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import * as api from '@/api/brokerConnections'
import type { BrokerConnectionCreateRequest, BrokerConnectionRecord } from '@/api/types'
import { compareConnections } from '@/utils/brokerConnectionOrder'
import { useProductStore } from './products'
import { createSessionGuard } from './sessionGuard'
import { useTradingAccountsStore } from './tradingAccounts'

export const REFRESH_INTERVAL_MS = 2000

export const useBrokerConnectionsStore = defineStore('broker-connections', () => {
  const connections = ref<BrokerConnectionRecord[]>([])
  const loading = ref(false)
  const saving = ref(false)
  const productCounts = ref<Record<string, number>>({})
  const productsLoading = ref<Record<string, boolean>>({})
  const passwordSaving = ref<Record<string, boolean>>({})
  let timer: ReturnType<typeof setInterval> | null = null
  const guard = createSessionGuard()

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
    const current = guard.mark()
    try {
      const list = await api.listBrokerConnections()
      if (!current()) return
      connections.value = list
      recheckRefreshLoop()
    } finally {
      if (current()) loading.value = false
    }
  }

  /** Files a record the program answered, unless the trader it was asked for has left. */
  async function replace(reply: Promise<BrokerConnectionRecord>): Promise<BrokerConnectionRecord> {
    const current = guard.mark()
    const record = await reply
    if (!current()) return record
    connections.value = [...connections.value.filter((c) => c.connection_id !== record.connection_id), record].sort(compareConnections)
    recheckRefreshLoop()
    return record
  }

  async function create(req: BrokerConnectionCreateRequest): Promise<BrokerConnectionRecord> {
    saving.value = true
    try {
      return await replace(api.createBrokerConnection(req))
    } finally {
      saving.value = false
    }
  }

  async function savePassword(connectionId: string, brokerPassword: string): Promise<BrokerConnectionRecord> {
    passwordSaving.value = { ...passwordSaving.value, [connectionId]: true }
    try {
      return await replace(api.saveBrokerConnectionPassword({ connection_id: connectionId, broker_password: brokerPassword }))
    } finally {
      passwordSaving.value = { ...passwordSaving.value, [connectionId]: false }
    }
  }

  async function connect(connectionId: string): Promise<BrokerConnectionRecord> {
    const record = await replace(api.connectBrokerConnection({ connection_id: connectionId }))
    await reloadDependents()
    return record
  }

  async function disconnect(connectionId: string): Promise<BrokerConnectionRecord> {
    const record = await replace(api.disconnectBrokerConnection({ connection_id: connectionId }))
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
    const current = guard.mark()
    try {
      const products = await api.getBrokerConnectionProducts({ connection_id: connectionId })
      if (current()) productCounts.value = { ...productCounts.value, [connectionId]: products.length }
      return products
    } finally {
      productsLoading.value = { ...productsLoading.value, [connectionId]: false }
    }
  }

  const productCount = (connectionId: string) => productCounts.value[connectionId] ?? 0
  const refreshing = () => timer !== null

  // The list is loaded by the broker connections screen when it opens, not at sign-in.
  const hydrate = async (): Promise<void> => undefined

  function dehydrate(): void {
    guard.end()
    connections.value = []
    loading.value = false
    saving.value = false
    productCounts.value = {}
    productsLoading.value = {}
    passwordSaving.value = {}
    if (timer) clearInterval(timer)
    timer = null
  }

  return {
    connections: readonly(connections),
    loading: readonly(loading),
    saving: readonly(saving),
    productCounts: readonly(productCounts),
    productsLoading: readonly(productsLoading),
    passwordSaving: readonly(passwordSaving),
    load,
    create,
    savePassword,
    connect,
    disconnect,
    remove,
    loadProducts,
    productCount,
    refreshing,
    hydrate,
    dehydrate,
  }
})
