// The panels a trader can add to a group or an empty area, and how a new one is made.
import type { DockviewApi, DockviewGroupPanel, IDockviewPanel } from 'dockview-vue'
import { DEFAULT_TAB_COMPONENT } from '@/dockview/layout'

export interface PanelOption {
  value: string
  component: string
  title: string
  labelKey: string
}

export const PANEL_OPTIONS: readonly PanelOption[] = [
  { value: 'watchlist', component: 'watchlist', title: 'Watchlist', labelKey: 'menu.watchlist' },
  { value: 'order-entry', component: 'orderpanel', title: 'Order Entry', labelKey: 'menu.orderEntry' },
  { value: 'orders', component: 'orders', title: 'Orders', labelKey: 'menu.orders' },
  { value: 'positions', component: 'positions', title: 'Positions', labelKey: 'menu.positions' },
  { value: 'trades', component: 'trades', title: 'Trades', labelKey: 'menu.trades' },
  { value: 'dom', component: 'dompanel', title: 'Market Depth', labelKey: 'menu.marketDepth' },
  { value: 'horizontal-dom', component: 'horizontaldom', title: 'Horizontal DOM', labelKey: 'menu.horizontalDom' },
  { value: 'options', component: 'options', title: 'Options', labelKey: 'menu.options' },
  { value: 'iv-surface', component: 'ivsurface', title: 'IV Surface', labelKey: 'menu.ivSurface' },
  { value: 'options-payoff', component: 'optionspayoff', title: 'Options Payoff', labelKey: 'menu.optionsPayoff' },
  { value: 'audit-events', component: 'auditevents', title: 'Audit Events', labelKey: 'menu.auditEvents' },
  { value: 'spreader-builder', component: 'spreader-builder', title: 'Spreader Builder', labelKey: 'menu.spreaderBuilder' },
]

export const panelOptionByValue = (value: string): PanelOption | undefined => PANEL_OPTIONS.find((o) => o.value === value)

/** Adds a new panel of `component` as a tab of `group`; titles stay English whatever the language. */
export function addPanelToGroup(api: DockviewApi, group: DockviewGroupPanel, component: string, title?: string): IDockviewPanel {
  return api.addPanel({
    id: `panel_${Date.now()}`,
    component,
    tabComponent: DEFAULT_TAB_COMPONENT,
    ...(title ? { title } : {}),
    position: { referenceGroup: group },
  })
}

/** Adds a new group holding one new panel of the chosen option. */
export function addGroupWithOption(api: DockviewApi, option: PanelOption, reference?: DockviewGroupPanel): IDockviewPanel {
  const group = api.addGroup(reference ? { referenceGroup: reference, direction: 'right' } : undefined)
  return addPanelToGroup(api, group, option.component, option.title)
}
