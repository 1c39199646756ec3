// The names under which panel screens are placed into layouts. Stored layouts refer to
// panels by these names, so they never change.
import { defineAsyncComponent, type Component } from 'vue'
import WatchlistPanel from '@/components/watchlist/WatchlistPanel.vue'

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

/** Each screen, loaded with the first panel that shows it (the watchlist, on the first screen, at once). */
export const panelRegistry: Readonly<Record<keyof typeof PANEL_LABEL_KEYS, Component>> = {
  watchlist: WatchlistPanel,
  orders: defineAsyncComponent(() => import('@/components/orders/Orders.vue')),
  trades: defineAsyncComponent(() => import('@/components/trades/TradeFills.vue')),
  positions: defineAsyncComponent(() => import('@/components/positions/Positions.vue')),
  orderpanel: defineAsyncComponent(() => import('@/components/order-entry/OrderPanel.vue')),
  auditevents: defineAsyncComponent(() => import('@/components/audit/AuditEventsView.vue')),
  'spreader-builder': defineAsyncComponent(() => import('@/components/strategy/SpreaderBuilder.vue')),
  dompanel: defineAsyncComponent(() => import('@/components/dom/DomPanel.vue')),
  horizontaldom: defineAsyncComponent(() => import('@/components/dom/HorizontalDomPanel.vue')),
  options: defineAsyncComponent(() => import('@/components/options/OptionChainPanel.vue')),
  ivsurface: defineAsyncComponent(() => import('@/components/options/IvSurfacePanel.vue')),
  optionspayoff: defineAsyncComponent(() => import('@/components/options/payoff/OptionsPayoffPanel.vue')),
}
