// Mounts a real panel screen for a stream benchmark as a dock area would show it: the active
// tab of its group in a shown layout, with the page's stores and catalogue.
import { createApp, h, type Component } from 'vue'
import { createPinia, type Pinia } from 'pinia'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'

export interface BenchPanel {
  panelId: string
  component: string
  layoutKey: string
  width: number
  height: number
}

export function mountBenchPanel(screen: Component, panel: BenchPanel): Pinia {
  const panelApi = {
    id: panel.panelId,
    component: panel.component,
    group: { activePanel: { id: panel.panelId }, api: { onDidActivePanelChange: () => ({ dispose() {} }) } },
  }
  const pinia = createPinia()
  createApp({
    render: () =>
      h('div', { style: `height: ${panel.height}px; width: ${panel.width}px` }, [
        h(screen, { params: { api: panelApi, params: { dockviewKey: panel.layoutKey } } as never }),
      ]),
  })
    .use(pinia)
    .use(i18n)
    .mount('#app')
  installDesignTokens()
  return pinia
}

/** Resolves once the page shows `selector`. */
export const whenShown = (selector: string) =>
  new Promise<void>((resolve) => {
    const check = () => (document.querySelector(selector) ? resolve() : setTimeout(check, 20))
    check()
  })
