import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import type { TradingAccountSnapshotDto } from '@/api/types'
import { listTradingAccounts } from '@/api/tradingAccounts'
import { mergeAccounts, readRevision } from '@/utils/accountSnapshot'
import { createSessionGuard } from './sessionGuard'

export const useTradingAccountStore = defineStore('trading-accounts', () => {
  const accounts = ref<string[]>([])
  const accountsByConnection = ref<TradingAccountSnapshotDto['accounts_by_connection']>({})
  const revision = ref(0)
  const loading = ref(false)
  let nextRequest = 0
  let latestApplied = 0
  let inFlight = 0
  const guard = createSessionGuard()

  async function load(): Promise<void> {
    const current = guard.mark()
    const request = ++nextRequest
    inFlight += 1
    loading.value = true
    try {
      const snapshot = await listTradingAccounts()
      if (!current()) return
      const incoming = readRevision(snapshot.revision)
      // Replies are ordered by revision, then by request number.
      if (incoming < revision.value || (incoming === revision.value && latestApplied > request)) return
      revision.value = incoming
      accounts.value = mergeAccounts(snapshot.merged_accounts)
      accountsByConnection.value = snapshot.accounts_by_connection ?? {}
      latestApplied = request
    } finally {
      if (current()) {
        inFlight = Math.max(0, inFlight - 1)
        loading.value = inFlight > 0
      }
    }
  }

  /** A failed load keeps the accounts held; its notification comes from the command bridge. */
  const hydrate = () => load().catch(() => undefined)

  /** Forgets the snapshot, replies still on their way included. */
  function clear(): void {
    guard.end()
    accounts.value = []
    accountsByConnection.value = {}
    revision.value = 0
    loading.value = false
    nextRequest = 0
    latestApplied = 0
    inFlight = 0
  }

  return {
    accounts: readonly(accounts),
    accountsByConnection: readonly(accountsByConnection),
    revision: readonly(revision),
    loading: readonly(loading),
    load,
    clear,
    hydrate,
    dehydrate: clear,
  }
})
