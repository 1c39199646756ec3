// The names under which panel screens are placed into layouts. Stored layouts refer to
// panels by these names, so they never change; a screen not built yet shows an empty state.
import { defineComponent, h, type Component } from 'vue'
import EmptyPanel from './EmptyPanel.vue'
import SpreaderBuilder from '@/components/strategy/SpreaderBuilder.vue'

/** Registry name → catalogue key of the panel's name. */
export const PANEL_LABEL_KEYS: Readonly<Record<string, string>> = {
  watchlist: 'menu.watchlist',
  dompanel: 'menu.marketDepth',
  horizontaldom: 'menu.horizontalDom',
  orderpanel: 'menu.orderEntry',
  orders: 'menu.orders',
  trades: 'menu.trades',
  positions: 'menu.positions',
  options: 'menu.options',
  ivsurface: 'menu.ivSurface',
  optionspayoff: 'menu.optionsPayoff',
  auditevents: 'menu.auditEvents',
  'spreader-builder': 'menu.spreaderBuilder',
}

export const KNOWN_PANEL_COMPONENTS: ReadonlySet<string> = new Set(Object.keys(PANEL_LABEL_KEYS))

const emptyPanelFor = (component: string, labelKey: string): Component =>
  defineComponent({
    name: `Panel-${component}`,
    props: { params: { type: Object, required: false } },
    setup: () => () => h(EmptyPanel, { labelKey, component }),
  })

/** The panel screens built so far; the others show the empty state. */
const BUILT_PANELS: Readonly<Record<string, Component>> = {
  'spreader-builder': SpreaderBuilder,
}

export const panelRegistry: Record<string, Component> = Object.fromEntries(
  Object.entries(PANEL_LABEL_KEYS).map(([component, labelKey]) => [component, BUILT_PANELS[component] ?? emptyPanelFor(component, labelKey)]),
)
