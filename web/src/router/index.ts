import { createRouter, createWebHistory, type RouteRecordRaw, type Router, type RouterHistory } from 'vue-router'
import { useAuthStore } from '@/stores/auth'
import type { WindowType } from '@/chrome/windowConfigs'

declare module 'vue-router' {
  interface RouteMeta {
    windowType?: WindowType
    requiresAuth?: boolean
  }
}

const WindowRoot = () => import('@/chrome/WindowRoot.vue')

const windowRoute = (path: string, windowType: WindowType, requiresAuth: boolean, view: RouteRecordRaw['component']) =>
  ({
    path,
    component: WindowRoot,
    meta: { windowType, requiresAuth },
    children: [{ path: '', component: view, meta: { windowType, requiresAuth } }],
  }) as RouteRecordRaw

export const routes: RouteRecordRaw[] = [
  windowRoute('/login', 'login', false, () => import('@/views/LoginView.vue')),
  windowRoute('/main', 'main', true, () => import('@/chrome/MainView.vue')),
  windowRoute('/network-settings', 'popupRoute', false, () => import('@/views/NetworkSettingsView.vue')),
  windowRoute('/popup', 'popupDockview', false, () => import('@/chrome/MainView.vue')),
  { path: '/', redirect: '/login' },
]

/** Keeps signed-out windows on the login screen and signed-in ones off it. */
export async function guardNavigation(to: { path: string; meta: { requiresAuth?: boolean } }) {
  const auth = useAuthStore()
  await auth.load().catch((error) => console.error('[router] session query failed', error))
  if (to.meta.requiresAuth && !auth.isSignedIn) return '/login'
  if (to.path === '/login' && auth.isSignedIn) return '/main'
  return true
}

export function createAppRouter(history: RouterHistory = createWebHistory()): Router {
  const router = createRouter({ history, routes })
  router.beforeEach(guardNavigation)
  return router
}
