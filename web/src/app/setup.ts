// Page start-up up to mounting: settings refresh, browser-noise filter, application with
// its store container, router, catalogue and component kit.
import { createApp, type App as VueApp } from 'vue'
import { createPinia } from 'pinia'
import naive from 'naive-ui'
import { getAppSettings } from '@/api/general'
import type { AppSettingsRecord } from '@/api/types'
import { isDesktopShell } from '@/api/page'
import { i18n } from '@/i18n'
import { applyUiDensityToRoot, applyUiScaleToRoot, installDesignTokens, type UiDensity } from '@/styles/uiScale'
import { createAppRouter } from '@/router'
import { registerDockingComponents } from '@/dockview/registerComponents'
import App from '@/App.vue'

function applyInjectedScaleAndDensity(): void {
  const settings = window.__APP_SETTINGS__
  if (typeof settings?.uiScale === 'number' && typeof settings.uiDensity === 'string') {
    applyUiScaleToRoot(settings.uiScale)
    applyUiDensityToRoot(settings.uiDensity as UiDensity)
  }
}

/** Refreshes the injected settings from the desktop program before anything reads them. */
export async function ensureAppSettingsBootstrap(
  loadSettings: () => Promise<AppSettingsRecord> = getAppSettings,
): Promise<void> {
  if (isDesktopShell()) {
    try {
      const reply = await loadSettings()
      window.__APP_SETTINGS__ = { ...(window.__APP_SETTINGS__ ?? {}), ...reply }
    } catch (error) {
      console.warn('[settings/bootstrap] Failed to hydrate app settings before mount.', error)
    }
  }
  applyInjectedScaleAndDensity()
}

const RESIZE_OBSERVER_NOISE = [
  'ResizeObserver loop completed with undelivered notifications.',
  'ResizeObserver loop limit exceeded',
]

function noiseText(event: Event): string {
  if ('message' in event) return String((event as ErrorEvent).message ?? '')
  const reason = (event as PromiseRejectionEvent).reason
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message
  }
  return ''
}

/** Swallows the engine's harmless ResizeObserver loop reports; returns a remover. */
export function installResizeObserverLoopErrorFilter(target: Window = window): () => void {
  const filter = (event: Event) => {
    const text = noiseText(event)
    if (RESIZE_OBSERVER_NOISE.some((noise) => text.includes(noise))) {
      event.preventDefault()
      event.stopImmediatePropagation()
    }
  }
  target.addEventListener('error', filter, true)
  target.addEventListener('unhandledrejection', filter, true)
  return () => {
    target.removeEventListener('error', filter, true)
    target.removeEventListener('unhandledrejection', filter, true)
  }
}

export async function setupApp(): Promise<VueApp> {
  installDesignTokens()
  await ensureAppSettingsBootstrap()
  installResizeObserverLoopErrorFilter()
  const app = createApp(App)
  app.use(createPinia())
  app.use(createAppRouter())
  app.use(i18n)
  app.use(naive)
  registerDockingComponents(app)
  app.mount('#app')
  return app
}
