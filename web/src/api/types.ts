// Records that cross the boundary between the pages and the desktop program, as far as the
// shell's own code reads them. Screens that read more of a record widen these types.

/** The system's one error record, as a failed command or a system error event carries it. */
export interface ApiError {
  errorCode: string
  errorMsg: string
  errorAction?: string | null
  errorKey?: string | null
  errorFields?: { key: string; value: string }[]
}

export interface ApiResult<T = unknown> {
  result: T
}

export interface LoginRequest {
  username: string
  password: string
  remember_credentials: boolean
}

export interface LoginPreferences {
  username: string
  password: string | null
  remember_credentials: boolean
  recent_usernames: string[]
}

export interface UserSession {
  username: string
  token: string
  trader_accs?: string[]
}

export type LoginStartupStage =
  | 'adapter_starting'
  | 'adapter_ready'
  | 'session_authenticating'
  | 'connections_connecting'
  | 'startup_settled'

export interface LoginStartupStatus {
  stage: LoginStartupStage
  adapters_starting?: number
  adapters_ready?: number
  total_saved_connections?: number
  connected_connections?: number
  waiting_connections?: number
  failed_connections?: number
  connecting_connection_names?: string[]
}

export interface ModeFeature {
  name: string
  available: boolean
}

export interface ModeConfig {
  mode_id: string
  mode_type: string
  access_mode?: string
  brand: { name: string; product_name: string; logo: string }
  brokers?: unknown[]
  cqg_preload_roots?: string[]
  features: ModeFeature[]
}

export type BrokerConnectionStatus = 'configured' | 'connecting' | 'connected' | 'disconnected' | 'failed'

export interface BrokerConnectionRecord {
  connection_id: string
  adapter_kind: string
  display_name: string
  broker_username: string
  api_endpoint: string
  environment: string
  enabled: boolean
  credentials_ready: boolean
  status: BrokerConnectionStatus
  rtt_ms?: number | null
  discovered_accounts: string[]
  last_error?: string | null
}

export interface BrokerConnectionCreateRequest {
  adapter_kind: string
  display_name: string
  broker_username: string
  broker_password: string
  api_endpoint: string
  environment: string
}

export interface BrokerConnectionCredentialsUpdateRequest {
  connection_id: string
  broker_password: string
}

export interface BrokerConnectionIdRequest {
  connection_id: string
}

export interface TradingAccountSnapshotDto {
  revision: number | string | bigint
  merged_accounts: string[]
  accounts_by_connection: Record<string, unknown>
}

export interface NetworkEndpoint {
  ip: string
  port: number
}

export interface EnvironmentEndpoints {
  trade: NetworkEndpoint[]
  marketData: NetworkEndpoint[]
}

export type AppEnv = 'production' | 'demo'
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

/** The partial, snake-case patch of `update_app_settings`. */
export type AppSettingsUpdateRequest = Partial<{
  app_env: string
  network: NetworkSettings
  ui_scale: number
  ui_density: string
  confirm_close_actions: boolean
  confirm_order_add_actions: boolean
  confirm_order_amend_actions: boolean
  confirm_order_cancel_actions: boolean
  order_alert_timeout_ms: number
  order_alert_sound_enabled: boolean
  order_alert_sound_repeat_enabled: boolean
  order_alert_sound_repeat_interval_ms: number
}>

export interface MarketDataSourceIdDto {
  kind: string
  source: string
  primaryId: string | null
  subId: string | null
}

export interface MarketDataSubRequestDto {
  source: MarketDataSourceIdDto
  symbols: string[]
}

export interface MarketDataSurfaceSubRequestDto {
  source: MarketDataSourceIdDto
  items: unknown[]
}

export interface OrderRequestAction {
  action_type: string
  payload: Record<string, unknown>
}

export interface OutrightOrderRequest {
  action: OrderRequestAction
}

export interface StrategyOrderRequest {
  action: OrderRequestAction
}

export interface OrderAuditEventInput {
  auditId: string
  timestampMs: number
  action: string
  status: string
  source: string
  eventCategory: string
  actorUserId: unknown
  actorUsername: unknown
  entryPoint: unknown
  requestChannel: unknown
  windowLabel: unknown
  panelId: unknown
  dockviewKey: unknown
  mode: string | null
  account: unknown
  router: unknown
  orderId: unknown
  clientOrderId: unknown
  originalOrderId: unknown
  relatedOrderId: unknown
  symbol: unknown
  side: unknown
  orderType: unknown
  qty: unknown
  price: unknown
  errorCode: string | null
  errorKey: string | null
  message: string | null
  correlationId: unknown
}

export interface StrategyContract {
  contract_name: string
  contract_date: string
  tick_size?: number | null
  [member: string]: unknown
}

export interface StrategyContractKey {
  contract_name: string
  contract_date: string
}

export interface OpenWindowRequest {
  label: string
  title: string | null
  url: string
  width: number
  height: number
  x: number | null
  y: number | null
  isMaximized: boolean | null
  isMinimized: boolean | null
  parentWindow: string | null
  dockviewLayouts: Record<string, unknown> | null
  dockviewPanels: Record<string, unknown[]> | null
  panelStateMap: Record<string, unknown> | null
}

export interface OpenWindowResponse {
  label: string
}

export interface PanelSnapshot {
  panelId: string
  dockviewKey?: string | null
  [member: string]: unknown
}

export interface RollbackDownloadProgress {
  downloadedBytes: number
  contentLength: number | null
  percentage: number | null
  targetPath: string
}
