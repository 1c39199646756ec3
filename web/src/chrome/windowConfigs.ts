// The four kinds of window and the frame each one gets.
import type { Component } from 'vue'
import {
  AlbumsOutline,
  AnalyticsOutline,
  BarChartOutline,
  BookOutline,
  BriefcaseOutline,
  CreateOutline,
  GitNetworkOutline,
  GridOutline,
  LayersOutline,
  ListOutline,
  PulseOutline,
  ReceiptOutline,
  SettingsOutline,
  SpeedometerOutline,
  StatsChartOutline,
} from '@vicons/ionicons5'
import { t } from '@/i18n'
import AuditDocumentIcon from '@/components/audit/auditDocumentIcon'

export type WindowType = 'login' | 'main' | 'popupRoute' | 'popupDockview'

export interface LayoutPanel {
  id: string
  component: string
  title: string
}

export interface HeaderFlags {
  logo: boolean
  title: boolean
  sidebarToggle: boolean
  workspaceSelector: boolean
  themeToggle: boolean
  languageMenu: boolean
  networkSettings: boolean
  userMenu: boolean
}

export interface FooterFlags {
  version: boolean
  update: boolean
  appState: boolean
  connection: boolean
  systemMonitor: boolean
}

export interface WindowConfig {
  route: string
  header: HeaderFlags | null
  sidebar: boolean
  footer: FooterFlags
  docking: boolean
  initialLayoutKey: string | null
  layouts: Record<string, LayoutPanel>
}

export const MAIN_LAYOUTS: Record<string, LayoutPanel> = {
  dashboard: { id: 'dashboard', component: 'watchlist', title: 'Watchlist' },
  'market-depth': { id: 'market-depth', component: 'dompanel', title: 'Market Depth' },
  'horizontal-dom': { id: 'horizontal-dom', component: 'horizontaldom', title: 'Horizontal DOM' },
  'order-entry': { id: 'order-entry', component: 'orderpanel', title: 'Order Entry' },
  orders: { id: 'orders-table', component: 'orders', title: 'Orders' },
  trades: { id: 'trade-fills-table', component: 'trades', title: 'Trade Fills' },
  positions: { id: 'positions-table', component: 'positions', title: 'Positions' },
  options: { id: 'options', component: 'options', title: 'Options' },
  'iv-surface': { id: 'iv-surface', component: 'ivsurface', title: 'IV Surface' },
  'options-payoff': { id: 'options-payoff', component: 'optionspayoff', title: 'Options Payoff' },
  'audit-events': { id: 'audit-events', component: 'auditevents', title: 'Audit Events' },
}

const NO_HEADER_FLAGS: HeaderFlags = {
  logo: false,
  title: false,
  sidebarToggle: false,
  workspaceSelector: false,
  themeToggle: false,
  languageMenu: false,
  networkSettings: false,
  userMenu: false,
}
const header = (flags: Partial<HeaderFlags>): HeaderFlags => ({ ...NO_HEADER_FLAGS, ...flags })
const footer = (flags: Partial<FooterFlags>): FooterFlags => ({
  version: false,
  update: false,
  appState: false,
  connection: false,
  systemMonitor: false,
  ...flags,
})

export const windowConfigs: Record<WindowType, WindowConfig> = {
  login: {
    route: '/login',
    header: header({ logo: true, title: true, themeToggle: true, languageMenu: true, networkSettings: true }),
    sidebar: false,
    footer: footer({ version: true, update: true }),
    docking: false,
    initialLayoutKey: null,
    layouts: {},
  },
  main: {
    route: '/main',
    header: header({ sidebarToggle: true, workspaceSelector: true, themeToggle: true, languageMenu: true, userMenu: true }),
    sidebar: true,
    footer: footer({ version: true, update: true, appState: true, connection: true, systemMonitor: true }),
    docking: true,
    initialLayoutKey: 'dashboard',
    layouts: MAIN_LAYOUTS,
  },
  popupRoute: {
    route: '/network-settings',
    header: null,
    sidebar: false,
    footer: footer({ version: true, update: true }),
    docking: false,
    initialLayoutKey: null,
    layouts: {},
  },
  popupDockview: {
    route: '/popup',
    header: null,
    sidebar: false,
    footer: footer({ connection: true, systemMonitor: true }),
    docking: true,
    initialLayoutKey: null,
    layouts: {},
  },
}

export function getWindowTypeForRoute(route: { path: string; meta: { windowType?: WindowType } }): WindowType {
  return route.meta.windowType ?? (route.path.startsWith('/login') ? 'login' : 'main')
}

interface MenuDefinition {
  key: string
  labelKey: string
  icon: Component
  modes?: readonly string[]
}

export const MENU_DEFINITIONS: readonly MenuDefinition[] = [
  { key: 'dashboard', labelKey: 'menu.dashboard', icon: GridOutline },
  { key: 'order-entry', labelKey: 'menu.orderEntry', icon: CreateOutline },
  { key: 'orders', labelKey: 'menu.orders', icon: ListOutline },
  { key: 'trades', labelKey: 'menu.trades', icon: ReceiptOutline },
  { key: 'positions', labelKey: 'menu.positions', icon: BriefcaseOutline },
  { key: 'market-depth', labelKey: 'menu.marketDepth', icon: BarChartOutline },
  { key: 'horizontal-dom', labelKey: 'menu.horizontalDom', icon: AlbumsOutline },
  { key: 'spreader-builder', labelKey: 'menu.spreaderBuilder', icon: LayersOutline },
  { key: 'options', labelKey: 'menu.options', icon: AnalyticsOutline },
  { key: 'iv-surface', labelKey: 'menu.ivSurface', icon: PulseOutline },
  { key: 'options-payoff', labelKey: 'menu.optionsPayoff', icon: StatsChartOutline },
  { key: 'audit-events', labelKey: 'menu.auditEvents', icon: AuditDocumentIcon },
  { key: 'settings', labelKey: 'menu.settings', icon: SettingsOutline },
  { key: 'broker-connections', labelKey: 'menu.brokerConnections', icon: GitNetworkOutline, modes: ['vj'] },
  { key: 'user-guides', labelKey: 'menu.userGuides', icon: BookOutline },
  { key: 'stats', labelKey: 'menu.stats', icon: SpeedometerOutline },
]

export interface MenuOption {
  key: string
  label: string
  icon: Component
}

/** The sidebar entries for a mode; mode-restricted entries wait until the mode is known. */
export function getMenuOptions(modeId: string | null | undefined): MenuOption[] {
  return MENU_DEFINITIONS.filter((entry) => !entry.modes || (!!modeId && entry.modes.includes(modeId))).map((entry) => ({
    key: entry.key,
    label: t(entry.labelKey),
    icon: entry.icon,
  }))
}

export const SIDEBAR_EXPANDED_WIDTH = 200
export const SIDEBAR_COLLAPSED_WIDTH = 48
