// The services that only forward to their command operations.
import * as session from '@/api/session'
import * as brokers from '@/api/brokerConnections'
import * as general from '@/api/general'
import * as metadata from '@/api/metadata'
import * as orders from '@/api/orders'
import * as strategy from '@/api/strategyContracts'
import * as trades from '@/api/trades'
import * as windows from '@/api/windows'
import { getModeManifest } from '@/api/mode'
import { listTradingAccounts } from '@/api/tradingAccounts'
import { isDesktopShell } from '@/api/page'
import { listenOrderAlerts } from '@/events/listeners'

export const SessionService = {
  login: session.login,
  logout: session.logout,
  getSession: session.getSession,
  getLoginPreferences: session.getLoginPreferences,
  showWindowByLabel: (windowLabel: string) => windows.showWindowByLabel({ windowLabel }),
}

export const BrokerConnectionService = {
  listConnections: brokers.listBrokerConnections,
  createConnection: brokers.createBrokerConnection,
  savePassword: brokers.saveBrokerConnectionPassword,
  connectConnection: brokers.connectBrokerConnection,
  disconnectConnection: brokers.disconnectBrokerConnection,
  removeConnection: brokers.removeBrokerConnection,
  getProducts: brokers.getBrokerConnectionProducts,
}

export const ModeConfigService = { fetchManifest: getModeManifest }

export const SettingsService = {
  getAppSettings: general.getAppSettings,
  changeTheme: general.changeTheme,
  changeLanguage: general.changeLanguage,
  updateAppSettings: general.updateAppSettings,
}

export const DockviewService = {
  updateDockviewLayout: general.updateDockviewLayout,
  getWindowDockviewLayoutForKey: (windowLabel: string, layoutKey: string) =>
    general.getWindowDockviewLayoutForKey({ windowLabel, layoutKey }),
}

export const WorkspaceService = {
  create: (workspaceId: string) => windows.createWorkspace({ workspaceId }),
  list: windows.listWorkspaces,
  rename: (workspaceId: string, newWorkspaceId: string) => windows.renameWorkspace({ workspaceId, newWorkspaceId }),
  delete: (workspaceId: string) => windows.deleteWorkspace({ workspaceId }),
  reset: (workspaceId: string) => windows.resetWorkspace({ workspaceId }),
  resetAll: windows.resetAllWorkspaces,
  switch: (workspaceId: string) => windows.switchWorkspace({ workspaceId }),
}

export const ProductStateService = {
  getMetadataSnapshot: metadata.getMetadataSnapshot,
  getContractList: metadata.getContractList,
  searchContracts: metadata.searchContracts,
}

export const StrategyContractService = {
  fetchStrategyContracts: strategy.getStrategyContracts,
  createStrategy: strategy.createStrategyContract,
  updateStrategy: strategy.updateStrategyContract,
  deleteStrategies: strategy.deleteStrategyContracts,
}

export const OrderAlertService = {
  loadSnapshot: orders.fetchOrderAlertSnapshot,
  listen: listenOrderAlerts,
  acknowledge: orders.acknowledgeOrderAlert,
  resolve: orders.resolveOrderAlert,
}

export const TradeFillService = { loadTradeFillSnapshot: trades.fetchTradeFillSnapshot }
export const TraderPositionService = { loadSnapshot: trades.fetchTraderPositionSnapshot }
export const TradingAccountService = { listAccounts: listTradingAccounts }
export const SystemStateService = { getSystemStats: general.getSystemStats, getAppStats: general.getAppStats }

export const UserGuidesService = {
  /** Guides from the desktop program, or none (the caller then shows the bundled guides). */
  async loadRuntimeUserGuidesFiles(): Promise<Record<string, string> | undefined> {
    if (!isDesktopShell()) return undefined
    try {
      return await general.getUserGuidesFiles()
    } catch {
      console.warn('[UserGuidesService] runtime guide read failed; fallback to bundled guides')
      return undefined
    }
  },
}
