// The sign-in store, and with it the page's session lifecycle: a session found or signed
// into hydrates the trader stores, a session that ends dehydrates them.
import { defineStore } from 'pinia'
import { computed, readonly, ref } from 'vue'
import * as session from '@/api/session'
import type { LoginRequest, UserSession } from '@/api/types'
import { clearWindowBootstrapCache } from '@/bootstrap/windowBootstrap'
import { dehydrateTraderStores, hydrateTraderStores } from './traderSession'

export const useAuthStore = defineStore('auth', () => {
  const token = ref<string | null>(null)
  const user = ref<{ username: string; traderAccs: string[] } | null>(null)
  const initialized = ref(false)

  const isSignedIn = computed(() => !!token.value)
  const username = computed(() => user.value?.username ?? 'Guest')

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
    if (adopt(reply)) await hydrateTraderStores()
    return reply
  }

  async function querySession(): Promise<void> {
    const reply = await session.getSession()
    if (adopt(reply)) {
      await hydrateTraderStores()
      return
    }
    initialized.value = true
    dehydrateTraderStores()
  }

  async function load(): Promise<void> {
    if (!initialized.value) await querySession()
  }

  /** Ends the page's session: no token, no user, no trader data. */
  function clear(): void {
    token.value = null
    user.value = null
    initialized.value = true
    dehydrateTraderStores()
  }

  /** Signs out in the desktop program, then ends the page's session and forgets its window bootstrap. */
  async function logout(): Promise<void> {
    await session.logout()
    clear()
    clearWindowBootstrapCache(true)
  }

  return {
    token: readonly(token),
    user: readonly(user),
    initialized: readonly(initialized),
    isSignedIn,
    username,
    login,
    querySession,
    load,
    clear,
    logout,
  }
})
