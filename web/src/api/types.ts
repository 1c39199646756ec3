// Records of the boundary between the pages and the desktop program. The program describes
// them and vk-typegen declares them in '@/shared/events.generated'; this module re-exports
// them and holds only the page-side shapes no command or event declares.
export type {
  ApiError,
  ApiErrorField,
  AppEnvironment,
  AppSettingsUpdateRequest,
  BrokerConnectionCreateRequest,
  BrokerConnectionCredentialsUpdateRequest,
  BrokerConnectionIdRequest,
  BrokerConnectionRecord,
  BrokerConnectionStatus,
  LoginPreferences,
  LoginRequest,
  LoginStartupStatus,
  MarketDataSourceIdDto,
  MarketDataSourceType,
  MarketDataSubRequestDto,
  MarketDataSurfaceSubItemDto,
  MarketDataSurfaceSubRequestDto,
  ModeConfig,
  NetworkEndpoint,
  OpenWindowRequest,
  OpenWindowResponse,
  OrderAuditEvent,
  OrderAuditEventInput,
  OstrelKind,
  OutrightOrderRequest,
  Product,
  StrategyContract,
  StrategyOrderRequest,
  TradingAccountSnapshotDto,
  UserSession,
} from '@/shared/events.generated'
export type { ApiResult } from '@/shared/api'
export type { LoginStartupStage } from '@/shared/pendingRecords'
import type { AppEnvironment, EnvironmentNetworkSettings } from '@/shared/events.generated'

/** One environment's endpoints as the settings payload always carries them: both lists. */
export type EnvironmentEndpoints = Required<EnvironmentNetworkSettings>
export type AppEnv = AppEnvironment
export type NetworkSettings = Record<AppEnv, EnvironmentEndpoints>

/** The settings record of `get_app_settings` and of the injected `window.__APP_SETTINGS__`. */
export interface AppSettingsRecord {
  theme?: string
  language?: string
  appEnv?: string
  network?: Partial<NetworkSettings>
  uiScale?: number
  uiDensity?: string
  confirmCloseActions?: boolean
  confirmOrderAddActions?: boolean
  confirmOrderAmendActions?: boolean
  confirmOrderCancelActions?: boolean
  orderAlertTimeoutMs?: number
  orderAlertSoundEnabled?: boolean
  orderAlertSoundRepeatEnabled?: boolean
  orderAlertSoundRepeatIntervalMs?: number
}

export interface PanelSnapshot {
  panelId: string
  dockviewKey?: string | null
  [member: string]: unknown
}
