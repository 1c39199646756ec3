import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import * as session from '@/api/session'
import type { LoginRequest, UserSession } from '@/api/types'
import { useTradingAccountsStore } from './tradingAccounts'

export const useAuthStore = defineStore('auth', () => {
  const token = ref<string | null>(null)
  const user = ref<{ username: string; traderAccs: string[] } | null>(null)
  const initialized = ref(false)

  const isSignedIn = computed(() => !!token.value)
  const username = computed(() => user.value?.username ?? 'Guest')

  const accounts = () => useTradingAccountsStore()
  const loadAccounts = () => accounts().load().catch(() => undefined)

  /** Keeps a reply that names a token and a user; reports whether it did. */
  function adopt(reply: UserSession | null | undefined): boolean {
    if (!reply?.token || !reply.username) return false
    token.value = reply.token
    user.value = { username: reply.username, traderAccs: reply.trader_accs ?? [] }
    initialized.value = true
    return true
  }

  async function login(request: LoginRequest): Promise<UserSession | null> {
    const reply = await session.login(request)
    if (adopt(reply)) await loadAccounts()
    return reply
  }

  async function querySession(): Promise<void> {
    const reply = await session.getSession()
    if (adopt(reply)) {
      await loadAccounts()
      return
    }
    initialized.value = true
    accounts().clear()
  }

  async function load(): Promise<void> {
    if (!initialized.value) await querySession()
  }

  function clear(): void {
    token.value = null
    user.value = null
    initialized.value = true
    accounts().clear()
  }

  return { token, user, initialized, isSignedIn, username, login, querySession, load, clear }
})
