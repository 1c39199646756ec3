import { defineStore } from 'pinia'
import { ref } from 'vue'
import { listTradingAccounts } from '@/api/tradingAccounts'

/** Reads a revision as a big integer: an integer, a number truncated toward zero, or decimal text. */
export function readRevision(value: unknown): bigint {
  if (typeof value === 'bigint') return value
  if (typeof value === 'number' && Number.isFinite(value)) return BigInt(Math.trunc(value))
  if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) return BigInt(value.trim())
  return 0n
}

/** Trimmed, non-empty, first occurrence kept, in order. */
export function mergeAccounts(list: unknown): string[] {
  const seen = new Set<string>()
  for (const entry of Array.isArray(list) ? list : []) {
    const name = typeof entry === 'string' ? entry.trim() : ''
    if (name) seen.add(name)
  }
  return [...seen]
}

export const useTradingAccountsStore = defineStore('trading-accounts', () => {
  const accounts = ref<string[]>([])
  const accountsByConnection = ref<Record<string, unknown>>({})
  const revision = ref(0n)
  const loading = ref(false)
  let nextRequest = 0
  let latestApplied = 0
  let inFlight = 0

  async function load(): Promise<void> {
    const request = ++nextRequest
    inFlight += 1
    loading.value = true
    try {
      const snapshot = await listTradingAccounts()
      const incoming = readRevision(snapshot.revision)
      // Replies are ordered by revision, then by request number.
      if (incoming < revision.value || (incoming === revision.value && latestApplied > request)) return
      revision.value = incoming
      accounts.value = mergeAccounts(snapshot.merged_accounts)
      accountsByConnection.value = snapshot.accounts_by_connection ?? {}
      latestApplied = request
    } finally {
      inFlight = Math.max(0, inFlight - 1)
      loading.value = inFlight > 0
    }
  }

  function clear(): void {
    accounts.value = []
    accountsByConnection.value = {}
    revision.value = 0n
    loading.value = false
    nextRequest = 0
    latestApplied = 0
    inFlight = 0
  }

  return { accounts, accountsByConnection, revision, loading, load, clear }
})
