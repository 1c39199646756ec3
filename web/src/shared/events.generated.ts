// Written by vk-typegen from the desktop program's command table, event catalogue, record
// descriptors and error catalogue. Do not edit: change the program and run vk-typegen again.
import { call } from '@/api/call'
import type { LoginStartupStatus } from './pendingRecords'

// Records whose description arrives with their service; the pages declare them meanwhile.
export type { LoginStartupStatus }

/** Any JSON value. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue }

export type AmendOutrightOrder = {
  client_order_id: string
  trader_account: string
  lots?: number | null
  price1: number
  price2?: number | null
  remarks?: string | null
  order_reference?: string | null
  c_book?: string | null
  c_strategy?: string | null
}

export type AmendStrategyOrder = {
  order_id: string
  lots?: number | null
  price1?: number | null
  price2?: number | null
  remarks?: string | null
  c_book?: string | null
  c_strategy?: string | null
}

/** Standard API error payload */
export type ApiError = {
  errorCode: string
  errorMsg: string
  errorAction: string | null
  errorKey?: string | null
  errorFields?: ApiErrorField[]
}

export type ApiErrorField = {
  key: string
  value: string
}

export type AppEnvironment = 'production' | 'demo'

export type AppSettingsUpdateRequest = {
  app_env?: AppEnvironment | null
  network?: NetworkSettings | null
  ui_scale?: number | null
  ui_density?: UiDensity | null
  confirm_close_actions?: boolean | null
  confirm_order_add_actions?: boolean | null
  confirm_order_amend_actions?: boolean | null
  confirm_order_cancel_actions?: boolean | null
  order_alert_timeout_ms?: number | null
  order_alert_sound_enabled?: boolean | null
  order_alert_sound_repeat_enabled?: boolean | null
  order_alert_sound_repeat_interval_ms?: number | null
}

export type Brand = {
  name: string
  product_name: string
  logo: string
}

export type BrokerConnectionCreateRequest = {
  adapter_kind: OstrelKind
  display_name: string
  broker_username: string
  broker_password: string
  api_endpoint?: NetworkEndpoint | null
  environment: AppEnvironment
}

export type BrokerConnectionCredentialsUpdateRequest = {
  connection_id: string
  broker_password: string
}

export type BrokerConnectionIdRequest = {
  connection_id: string
}

export type BrokerConnectionRecord = {
  connection_id: string
  adapter_kind: OstrelKind
  display_name: string
  broker_username: string
  api_endpoint: NetworkEndpoint | null
  environment: AppEnvironment
  credentials_ready: boolean
  enabled: boolean
  status: BrokerConnectionStatus
  rtt_ms: number | null
  discovered_accounts: string[]
  last_error: string | null
}

export type BrokerConnectionStatus = 'configured' | 'connecting' | 'connected' | 'disconnected' | 'failed'

/** Dynamic endpoint update payload sent from backend to workers. */
export type BrokerEndpointsUpdate = {
  trade: NetworkEndpoint
  market_data: NetworkEndpoint
}

export type CancelOutrightOrder = {
  client_order_id: string
  order_type?: OrderType | null
}

export type CanonicalHedgeFlag = 'speculate' | 'hedge' | 'arbitrage' | 'all'

export type CanonicalOpenClose =
  | 'open'
  | 'close'
  | 'close_today'
  | 'auto'
  | 'open_close'
  | 'close_open'
  | 'none'
  | 'auto_oc_split'

export type CanonicalOrderSide = 'buy' | 'sell'

export type CanonicalOrderStatus =
  | 'submitted'
  | 'queued'
  | 'sent'
  | 'working'
  | 'amend_pending'
  | 'cancel_pending'
  | 'filled'
  | 'cancelled'
  | 'expired'
  | 'rejected'
  | 'unconfirmed_filled'
  | 'unconfirmed_part_filled'
  | 'held_order'
  | 'transferred'
  | 'others'
  | 'armed'
  | 'triggered'
  | 'part_filled'
  | 'bal_cancelled'
  | 'cancel_held_order'
  | 'external_cancelled'
  | 'sender_disconnected'
  | 'completed'
  | 'paused'
  | 'parked'

export type ConnectionReasonCode =
  | 'initial_send_error'
  | 'local_shutdown'
  | 'ping_send_error'
  | 'command_send_error'
  | 'auth_failed'
  | 'receive_error'
  | 'peer_closed'
  | 'connect_error'
  | 'ping_timeout'
  | 'pong_recovered'

export type ConnectionStatus = 'connecting' | 'connected' | 'reconnecting' | 'disconnected' | 'failed'

export type ConnectionStatusEvent = {
  status: ConnectionStatus
  reason_code?: ConnectionReasonCode | null
  relaunch?: WorkerRelaunch | null
}

export type Contract = {
  contract_date: string
  expiry_date: string | null
  c_p: OptionKind | null
  strike_price: number | null
  contract_term: string | null
  tick_size: number
}

export type ContractSearchItemDto = {
  contract_id: string
  product_code: string
  contract_date: string
  contract_term: string | null
  c_p: OptionKind | null
  strike_price: number | null
  expiry_date: string | null
}

export type ContractSearchRequest = {
  query: string
  product_code?: string | null
  limit?: number | null
}

/** Contracts grouped by product identifier (e.g. "SHFE\\ag"). */
export type ContractsByProduct = {
  contracts_by_product: Record<string, Contract[]>
}

export type ControlStrategyOrder = {
  action: StrategyControlAction
  order_id: string
}

export type CreateWorkspaceRequest = {
  workspaceId: string
}

/** Day-count conventions for year fraction calculations in pricing and Greeks. */
export type DayCount = 'Act365F' | 'Act360'

/** Diagnostics for pricing/IV operations. */
export type Diagnostics = {
  warning_flags: number
  iterations: number
  converged: boolean
}

export type DockviewLayoutDto = {
  label: string
  workspaceId: string
  dockviewLayouts: DockviewSingleLayoutDto | null
  pageId?: string | null
  saveSeq?: number | null
}

export type DockviewLayoutStateRequest = {
  windowLabel: string
  layoutKey: string
}

export type DockviewPanelDto = {
  id: string
  title: string
  component: string
  params?: JsonValue | null
}

export type DockviewSingleLayoutDto = Record<string, JsonValue>

export type EnumMappings = {
  strategy_control_action?: Record<string, string>
  twap_algo_type?: Record<string, string>
  strategy_leg_contract_mode?: Record<string, string>
  strategy_leg_contract_side?: Record<string, string>
  product_type?: Record<string, string>
  option_type?: Record<string, string>
  c_p?: Record<string, string>
  execorder_status?: Record<string, string>
  order_status?: Record<string, string>
  order_type?: Record<string, string>
  order_side?: Record<string, string>
  open_close?: Record<string, string>
  hedge_flag?: Record<string, string>
  condition_type?: Record<string, string>
  instrument_status?: Record<string, string>
  strategy_message_type?: Record<string, string>
  server_request_device_data_type?: Record<string, string>
}

export type EnvironmentNetworkSettings = {
  trade?: NetworkEndpoint[]
  marketData?: NetworkEndpoint[]
}

/** Error / system-level events surfaced to the UI. */
export type ErrorEvent =
  /** General system error (including websocket, transport, etc.). */
  | { kind: 'system-error'; error: ApiError }

/** Error / system topics. */
export type ErrorTopic = 'sys:error'

export type Feature = {
  available: boolean
}

export type FrontendEvent =
  | { kind: 'request-persist'; round_id: string }
  | { kind: 'layout-update'; layout_json: JsonValue }
  | { kind: 'login-startup-status-update'; status: LoginStartupStatus }
  | { kind: 'order-audit-event-appended'; event: OrderAuditEvent }

/** General frontend topics (non-WS). */
export type FrontendTopic =
  | 'frontend:persistence:request'
  | 'frontend:layout:update'
  | 'frontend:auth:login-startup'
  | 'frontend:orders:audit'

/** How to present Greeks to callers. */
export type GreekScales = {
  /** Theta denominator: typically 365.0 (calendar) or 252.0 (trading days). */
  theta_days_per_year: number
  /** Vega divisor: 100.0 converts from per-1.0 vol to per 1% vol. */
  vega_divisor: number
}

/** Declares the units associated with returned Greeks. */
export type GreekUnits = {
  theta: ThetaUnit
  vega: VegaUnit
}

/** Model-consistent Greeks (unscaled). */
export type Greeks = {
  delta: number
  gamma: number
  vega: number
  theta: number
  rho: number
}

export type Language = 'en' | 'zh'

export type LanguageUpdateRequest = {
  new_language: Language
}

export type LoginPreferences = {
  username: string
  password: string | null
  remember_credentials: boolean
  recent_usernames: string[]
}

export type LoginRequest = {
  username: string
  password: string
  remember_credentials?: boolean
}

export type LoginUserDetails = {
  /** Trader account identifiers the user has access to. */
  trader_accs?: string[]
}

/** Single DOM (depth-of-market) price level (volume at price). */
export type MarketDataDomLevel = {
  v: number
  p: number
}

/** DOM price snapshot payload (worker → backend) for market depth prices. */
export type MarketDataDomPrice = {
  /** Canonical contract identifier for the DOM snapshot (e.g. "SHFE\\ag\\202501"). */
  contract_id: string
  latency?: PipelineTimestamps
  /** Bid-side DOM levels (typically sorted from best bid outward). */
  bid_dom: MarketDataDomLevel[]
  /** Offer-side DOM levels (typically sorted from best offer outward). */
  offer_dom: MarketDataDomLevel[]
  last_incremental_price_id: number
  incremental_price_id: number
}

export type MarketDataGreeks = {
  contract_id: string
  underlying_contract_id: string
  latency: PipelineTimestamps
  asof_epoch_ms: number
  expiry_epoch_ms: number
  underlying_price: number
  option_price: number
  iv: number
  warning_flags: number
  warning_labels: string[]
  converged: boolean
  greek_units: GreekUnits
  greeks: MarketDataGreeksSnapshot
}

export type MarketDataGreeksSnapshot = {
  delta: number
  gamma: number
  vega: number
  theta: number
  rho: number
}

/**  Incremental update batch for a product/kind IV surface. */
export type MarketDataIvSurface = {
  product_kind_key: string
  points: SurfacePointDto[]
}

/**  Batched IV surface updates across contracts. */
export type MarketDataIvSurfaceBatch = {
  updates: MarketDataIvSurface[]
  latency: PipelineTimestamps
}

/** Price update payload (worker → backend) for market data prices. */
export type MarketDataPrice = {
  /**
   * Canonical contract identifier for the price update (e.g. "SHFE\\ag\\202501").
   * This should match the frontend watchlist symbol string.
   */
  contract_id: string
  latency?: PipelineTimestamps
  last_price: number
  change: number
  volume: number
  /** Last trade volume (from Zelk `last.v`), if provided. */
  last_vol: number | null
  bid_price: number | null
  offer_price: number | null
  bid_volume: number | null
  offer_volume: number | null
  open: number | null
  close: number | null
  high: number | null
  low: number | null
  limit_up: number | null
  limit_down: number | null
  prev_settlement: number | null
  settlement: number | null
  open_interest: number | null
  trading_day: string | null
  timestamp: string | null
  instrument_status_value?: number | null
  instrument_status: boolean | null
}

/** Market data price event plus non-price metadata observed at the transport boundary. */
export type MarketDataPriceEnvelope = {
  price: MarketDataPrice
  /**
   * Decimal scale observed from the first market-data price for this contract.
   * Consumers use this only when exchange tick-size metadata is unavailable.
   */
  price_decimals?: number
}

export type MarketDataPriceMetadata = {
  contract_id: string
  price_decimals: number
}

/** Identity of a market data source, as the page sends it. */
export type MarketDataSourceIdDto = {
  /** window or task */
  kind: MarketDataSourceType
  /** window label or task name */
  source: string
  /** dock-layout key (window) or task id (task) */
  primaryId: string | null
  /** panel id (window) */
  subId: string | null
}

/** Kind of a market data source: a window's panel or a background task. */
export type MarketDataSourceType = 'window' | 'task'

/** Symbols a market data source subscribes or releases. */
export type MarketDataSubRequestDto = {
  source: MarketDataSourceIdDto
  symbols: string[]
}

/** One option series of a volatility surface subscription. */
export type MarketDataSurfaceSubItemDto = {
  exchange: string
  product: string
  optionKind: OptionKind
}

/** Option series a market data source subscribes surfaces of. */
export type MarketDataSurfaceSubRequestDto = {
  source: MarketDataSourceIdDto
  items: MarketDataSurfaceSubItemDto[]
}

/** Market inputs for pricing/IV: underlying (or forward), rates, carry, and timing. */
export type MarketSnapshot = {
  underlying: number
  rate: number
  dividend_yield: number
  asof_epoch_ms: number
  expiry_epoch_ms: number
  day_count: DayCount
}

/** Centralized broker metadata snapshot used by Zelk and other adapters. */
export type MetadataSnapshot = {
  products: Product[]
  revision: number
  loading_complete: boolean
  enum_mappings?: EnumMappings
}

export type ModeConfig = {
  mode_id: string
  mode_type: string
  access_mode: string
  brand: Brand
  brokers: string[]
  cqg_preload_roots: string[]
  features: Record<string, Feature>
}

export type NetworkEndpoint = {
  ip: string
  port: number
}

export type NetworkSettings = {
  production: EnvironmentNetworkSettings
  demo: EnvironmentNetworkSettings
}

/** Add New Outright Order Request */
export type NewOutrightOrder = {
  trader_account: string
  exchange_name: string
  contract_name: string
  contract_date: string
  /** Canonical order type (e.g. "market", "limit", "twap"). */
  order_type: OrderType
  /** Canonical time-in-force for the order. */
  time_in_force: TimeInForce
  /**
   * Canonical order side ("buy
   * sell").
   */
  order_side: CanonicalOrderSide
  lots: number
  price1: number
  price2?: number | null
  /** Canonical open/close flag. */
  open_close: CanonicalOpenClose
  /** Canonical hedge flag. */
  hedge_flag: CanonicalHedgeFlag
  client_order_id: string
  is_fixed_price: boolean
  remarks?: string | null
  order_reference?: string | null
  c_book?: string | null
  c_strategy?: string | null
  twap?: TwapOrderParams | null
}

/** Add New Strategy Order Request */
export type NewStrategyOrder = {
  contract_name: string
  contract_date: string
  /** Canonical order type (e.g. "market", "limit", "twap"). */
  order_type: OrderType
  /** Canonical time-in-force for the order. */
  time_in_force: TimeInForce
  /**
   * Canonical order side ("buy
   * sell").
   */
  order_side: CanonicalOrderSide
  lots: number
  client_order_id: string
  trader_accounts: string[]
  scheduled_time_utc: string
  price1?: number | null
  price2?: number | null
  open_close: CanonicalOpenClose[]
  hedge_flag: CanonicalHedgeFlag[]
  is_fixed_price?: boolean | null
  lots_multiplier?: number[] | null
  min_active_vol?: number | null
  max_vol?: number[] | null
  is_paused_on_order?: boolean | null
  remarks?: string | null
  c_book?: string | null
  c_strategy?: string | null
}

export type OpenWindowRequest = {
  label: string
  title: string | null
  url: string | null
  width: number | null
  height: number | null
  x: number | null
  y: number | null
  isMaximized: boolean | null
  isMinimized: boolean | null
  parentWindow: string | null
  dockviewLayouts: Record<string, JsonValue> | null
  dockviewPanels: Record<string, DockviewPanelDto[]> | null
  panelStateMap: JsonValue | null
}

export type OpenWindowResponse = {
  label: string
}

/** Vozira canonical option kind (call / put) shared across adapters. */
export type OptionKind = 'call' | 'put'

/** The option priced: its kind and strike. The strike must be positive; the pricing refuses any other. */
export type OptionSpec = {
  kind: PricingOptionKind
  strike: number
}

/** Vozira canonical option style (european / american / bermudan). */
export type OptionStyle = 'euro' | 'ame' | 'ber'

/** Canonical order event sent from worker → backend. */
export type Order = {
  /** Canonical contract identifier (e.g. "SHFE\\ag\\202501"). */
  contract_id: string
  /** Adapter id / connection id that produced the order, if provided. */
  api_id?: string | null
  /** User id from adapter, if available. */
  user_id?: string | null
  /** Trader account associated with the order, if provided by adapter. */
  trader_account?: string | null
  /** Exchange name from adapter (e.g. "SGX"), if available. */
  exchange_name?: string | null
  /** Raw contract name/code from adapter (e.g. "ZUC"), if available. */
  contract_name?: string | null
  /** Contract date/expiry code from adapter (e.g. "202603"), if available. */
  contract_date?: string | null
  /** User-facing/execution-side order identifier, if available. */
  order_id?: string | null
  /** Broker/vendor-side mutable order identifier, if available. */
  broker_order_id?: string | null
  /** Canonical side of the order (e.g. "buy"/"sell"). */
  side?: CanonicalOrderSide | null
  /** Requested quantity (may be fractional in some markets). */
  qty?: number
  /** Order price, if applicable (deprecated; prefer price1 / price2). */
  price?: number | null
  /** Raw adapter primary price field as string (e.g. "6.93"), when preserved. */
  price1?: string | null
  /** Raw adapter secondary price field as string, when provided. */
  price2?: string | null
  /** Canonical order type (e.g. "market", "limit", "twap"). */
  order_type?: OrderType | null
  /** Canonical time-in-force for the order (e.g. "day", "gtc", "gtd"). */
  time_in_force?: TimeInForce | null
  /** Canonical open/close flag. */
  canonical_open_close?: CanonicalOpenClose | null
  /** Canonical hedge flag. */
  canonical_hedge_flag?: CanonicalHedgeFlag | null
  /** Canonical order status (e.g. "submitted", "working", "filled"). */
  status?: CanonicalOrderStatus | null
  /** Raw adapter-specific numeric status code, when available (e.g. 3, 8, ...). */
  status_code?: number | null
  /** Raw adapter-specific order side code, when available. */
  order_side?: number | null
  /** Requested lots/quantity at adapter level, if available. */
  lots?: number | null
  /** Filled quantity at adapter level, if reported separately. */
  amount_filled?: number | null
  /** Remaining working quantity at adapter level, if reported separately. */
  remaining_qty?: number | null
  /** Average fill price, when reported by adapter. */
  average_price?: number | null
  /** Adapter-specific non-execution reason, if present. */
  non_exec_reason?: string | null
  /** Client order id associated with this order, if any. */
  client_order_id?: string | null
  /** Original upstream order id associated with this order, when provided by adapter. */
  original_order_id?: string | null
  /** Good-till date (ISO string) for GTC-style orders, if provided. */
  good_till_date?: string | null
  /** Open/close flag from adapter, if available. */
  open_close?: number | null
  /** Hedge flag from adapter, if available. */
  hedge_flag?: number | null
  /** Upstream open/close code from adapter, if provided. */
  upstream_open_close?: number | null
  /** Optional book identifier/tag. */
  c_book?: string | null
  /** Optional strategy identifier/tag. */
  c_strategy?: string | null
  /** Whether the order is fixed-price at adapter level. */
  is_fixed_price?: boolean | null
  /** Free-form remarks/notes, if present. */
  remarks?: string | null
  /** Optional upstream idb / internal desk/bridge tag. */
  idb?: string | null
  /** Minimum volume constraint at adapter level, if any. */
  min_volume?: number | null
  /** Optional order reference/ticket id, if present. */
  order_reference?: string | null
  /** Optional alternate / related order id, if present. */
  related_order_id?: string | null
  /** Optional auto-close price from adapter, if present. */
  auto_close_price?: string | null
  /** Optional auto-cancel time (ISO string) from adapter, if present. */
  auto_cancel_time?: string | null
  /** Broker-specific contract symbol, when provided. */
  broker_contract_symbol?: string | null
  /** Trade/order date as reported by adapter (ISO string). */
  trade_date?: string | null
  /** Original user id for the order, if different from user_id. */
  original_user_id?: string | null
  /** Previous client order id for amended orders, if provided. */
  prev_client_order_id?: string | null
  /** Optional timestamp (ISO string from Zelk). */
  timestamp?: string | null
  /** Adapter raw last-updated time, when provided separately from exchange update time. */
  last_updated_time?: string | null
  /** Adapter raw submit/creation time, when provided separately from exchange update time. */
  submit_time?: string | null
  /**
   * Exchange-side last update time (ISO string).
   * Backward compatibility: missing/null from older adapters is normalized to empty string.
   */
  exchange_update_time?: string
  /** Optional insert/creation time from adapter (ISO string). */
  insert_time?: string | null
  latency?: PipelineTimestamps
}

export type OrderAlert = {
  alertId: string
  action: OrderAlertAction
  status: OrderAlertStatus
  matchKey: OrderAlertMatchKey
  matchValue: string
  clientOrderId: string | null
  originalOrderId: string | null
  account: string | null
  symbol: string | null
  side: string | null
  orderType: string | null
  createdAtMs: number
  deadlineMs: number
  triggeredAtMs: number | null
  acknowledgedAtMs: number | null
  resolvedAtMs: number | null
  resolveReason: OrderAlertResolveReason | null
  latestStatus: CanonicalOrderStatus | null
  expectedPrice?: number | null
  expectedLots?: number | null
}

export type OrderAlertAction = 'submit' | 'amend' | 'cancel'

export type OrderAlertMatchKey = 'client_order_id' | 'original_order_id'

export type OrderAlertResolveReason = 'expected_status' | 'manual' | 'send_failed'

export type OrderAlertSnapshot = {
  lastSeq: number
  alerts: OrderAlertWithSeq[]
}

export type OrderAlertStatus = 'watching' | 'active' | 'acknowledged' | 'resolved'

export type OrderAlertWithSeq = {
  seq: number
  alert: OrderAlert
}

export type OrderAuditEvent = {
  seq: number
  auditId: string
  timestampMs: number
  action: string
  status: string
  source: string
  eventCategory?: string
  actorUserId?: string | null
  actorUsername?: string | null
  entryPoint?: string | null
  requestChannel?: string | null
  windowLabel?: string | null
  panelId?: string | null
  dockviewKey?: string | null
  mode?: string | null
  account?: string | null
  router?: string | null
  orderId?: string | null
  clientOrderId?: string | null
  originalOrderId?: string | null
  relatedOrderId?: string | null
  symbol?: string | null
  side?: string | null
  orderType?: string | null
  qty?: number | null
  price?: number | null
  errorCode?: string | null
  errorKey?: string | null
  message?: string | null
  correlationId?: string | null
}

export type OrderAuditEventInput = {
  auditId: string
  timestampMs: number
  action: string
  status: string
  source: string
  eventCategory?: string
  actorUserId?: string | null
  actorUsername?: string | null
  entryPoint?: string | null
  requestChannel?: string | null
  windowLabel?: string | null
  panelId?: string | null
  dockviewKey?: string | null
  mode?: string | null
  account?: string | null
  router?: string | null
  orderId?: string | null
  clientOrderId?: string | null
  originalOrderId?: string | null
  relatedOrderId?: string | null
  symbol?: string | null
  side?: string | null
  orderType?: string | null
  qty?: number | null
  price?: number | null
  errorCode?: string | null
  errorKey?: string | null
  message?: string | null
  correlationId?: string | null
}

export type OrderAuditFilter = {
  orderId?: string | null
  clientOrderId?: string | null
  originalOrderId?: string | null
  relatedOrderId?: string | null
  account?: string | null
  action?: string | null
  status?: string | null
  limit?: number | null
}

export type OrderAuditSnapshot = {
  lastSeq: number
  events: OrderAuditEvent[]
}

/**  Snapshot response for trade orders. */
export type OrderSnapshot = {
  lastSeq: number
  orders: OrderWithSeq[]
  /**  Optional metadata for future filters/pagination. */
  meta?: JsonValue | null
}

export type OrderType =
  | 'market'
  | 'limit'
  | 'stop'
  | 'stop_limit'
  | 'float_limit'
  | 'others'
  | 'trailing_stop'
  | 'twap'
  | 'fak_algo'
  | 'parked_limit'
  | 'parked_stop'
  | 'parked_stop_limit'
  | 'pov'

/**  Order with a backend-assigned monotonic sequence. */
export type OrderWithSeq = {
  seq: number
  order: Order
}

export type OstrelKind = 'cqg' | 'ctp' | 'tt'

export type OutrightOrderAction =
  | { action_type: 'add'; payload: NewOutrightOrder }
  | { action_type: 'cancel'; payload: CancelOutrightOrder }
  | { action_type: 'amend'; payload: AmendOutrightOrder }

export type OutrightOrderRequest = {
  action: OutrightOrderAction
}

export type PanelDataState = {
  rows?: JsonValue[] | null
}

export type PanelDataStateDto = {
  rows?: JsonValue[] | null
}

export type PanelSnapshotDto = {
  dockviewKey?: string
  panelId: string
  componentName: string
  panelState?: PanelStatePayload | null
}

export type PanelSnapshotMapDto = Record<string, PanelSnapshotDto>

export type PanelStateDataUpdateDto = {
  label: string
  workspaceId: string
  dockviewKey?: string | null
  panelId: string
  componentName?: string | null
  dataState?: PanelDataStateDto | null
  clearData?: boolean
}

export type PanelStatePayload = {
  ui?: PanelUiState | null
  data?: PanelDataState | null
}

export type PanelStateUiUpdateDto = {
  label: string
  workspaceId: string
  dockviewKey?: string | null
  panelId: string
  componentName?: string | null
  uiState?: PanelUiStateDto | null
  clearUi?: boolean
}

export type PanelUiState = {
  type: string
  view?: JsonValue | null
  preferences?: JsonValue | null
}

export type PanelUiStateDto = {
  type: string
  view?: JsonValue | null
  preferences?: JsonValue | null
}

/** Per-hop latency markers carried alongside Ostrel events. */
export type PipelineTimestamps = {
  zelk_received_ms?: number | null
  sent_to_nats_ms?: number | null
  backend_received_ms?: number | null
  compute_started_ms?: number | null
  compute_finished_ms?: number | null
  backend_emitted_ms?: number | null
  frontend_received_ms?: number | null
  frontend_rendered_ms?: number | null
}

/** Full pricing request: model, contract, market snapshot, vol, and requested outputs. */
export type PriceRequest = {
  model: PricingModel
  option: OptionSpec
  market: MarketSnapshot
  vol: number
  flags: number
}

/** Pricing response with optional Greeks and diagnostics. */
export type PriceResponse = {
  price: number
  greeks: Greeks
  /** Volatility actually used for this pricing call (could be implied or user-supplied). */
  used_vol: number
  greek_units: GreekUnits
  diagnostics: Diagnostics
}

/** Supported pricing models (currently Black-76 forward/futures formulation). */
export type PricingModel = 'Black76'

/** Vanilla option side. */
export type PricingOptionKind = 'Call' | 'Put'

export type Product = {
  contract_multiplier: number
  exchange_name: string
  gtc_enabled: boolean
  option_type: OptionStyle | null
  product_name: string
  product_type: number
  tick_size: number
  underlying_product_name: string
}

export type ProductBatchEvent = {
  products: Product[]
  is_complete?: boolean
}

export type RenameWorkspaceRequest = {
  workspaceId: string
  newWorkspaceId: string
}

/** Progress of a rollback installer download. */
export type RollbackDownloadProgress = {
  downloadedBytes: number
  contentLength: number | null
  percentage: number | null
  targetPath: string
}

export type Stats = {
  cpu: number
  memory_percent: number
  memory_used: number
  memory_total: number
}

export type StrategyContract = {
  contract_name: string
  contract_date: string
  price_formula: string
  tick_size: number
  min_active_vol: number
  max_vol: string
  leg_contracts: StrategyLegContract[]
}

export type StrategyContractCreateRequest = {
  token: string
  strategy_contract: StrategyContract
}

export type StrategyContractDeleteRequest = {
  token: string
  strategy_contracts: string[]
}

export type StrategyContractList = {
  contracts: StrategyContract[]
  st_group?: string | null
}

export type StrategyContractListRequest = {
  token: string
}

export type StrategyContractUpdateRequest = {
  token: string
  original_contract_name: string
  original_contract_date: string
  modified_strategy_contract: StrategyContract
}

export type StrategyControlAction = 'cancel' | 'pause' | 'resume'

export type StrategyLegContract = {
  leg_id: number
  exchange_name: string
  contract_name: string
  contract_date: string
  side: number
  lots_multiplier: number
  support_multiplier: number
  mode: number
  safe_depth: number
  active_region: string
  min_move: number
  tolerance: number
  time_al: number
  stop_al: number
  hedge_flag: number
}

export type StrategyOrderAction =
  | { action_type: 'add'; payload: NewStrategyOrder }
  | { action_type: 'control'; payload: ControlStrategyOrder }
  | { action_type: 'amend'; payload: AmendStrategyOrder }

export type StrategyOrderRequest = {
  action: StrategyOrderAction
}

/**  A single IV point on the surface. */
export type SurfacePointDto = {
  expiry_epoch_ms: number
  strike: number
  iv: number
  source: string
  bid_ask_width: number | null
  last_update_ms: number
  warning_flags: number
}

export type SwitchWorkspaceRequest = {
  workspaceId: string
}

export type Theme = 'light' | 'dark'

export type ThemeUpdateRequest = {
  new_theme: Theme
}

/** Theta unit labeling used in `GreekUnits`. */
export type ThetaUnit = 'PerYear' | 'PerDay252' | 'PerDay365'

/**
 * Canonical time-in-force for orders.
 *
 * This is a reduced TIF view used alongside `OrderType` in new payloads.
 */
export type TimeInForce = 'day' | 'gtc' | 'gtd'

/** Canonical trade fill event sent from worker → backend. */
export type TradeFill = {
  /** Canonical contract identifier (e.g. "SHFE\\ag\\202501"). */
  contract_id: string
  /** Adapter id / connection id that produced the fill, if provided. */
  api_id?: string | null
  /** User id from adapter, if available. */
  user_id?: string | null
  /** Trader account associated with the fill, if provided by adapter. */
  trader_account?: string | null
  /** Exchange name from adapter (e.g. "SGX"), if available. */
  exchange_name?: string | null
  /** Product name from adapter (e.g. "ZUC"), if available. */
  product_name?: string | null
  /** Contract date / month string from adapter (e.g. "202603"), if available. */
  contract_date?: string | null
  /** Unique fill identifier from Zelk, if available. */
  fill_id?: string | null
  /** Client order id linked to this fill, if provided. */
  client_order_id?: string | null
  /** Original upstream order id linked to this fill, when provided by adapter. */
  original_order_id?: string | null
  /** Side of the trade, canonicalized into snake_case ("buy"/"sell") when possible. */
  side?: CanonicalOrderSide | null
  /** Filled quantity. */
  qty: number
  /** Fill price. */
  price?: number | null
  /** Optional Zelk order identifier linked to this fill. */
  order_id?: string | null
  /** Optional canonical open/close flag, when provided by adapter. */
  open_close?: CanonicalOpenClose | null
  /** Optional canonical hedge flag, when provided by adapter. */
  hedge_flag?: CanonicalHedgeFlag | null
  /** Optional broker-side fill identifier, when provided. */
  broker_fill_id?: string | null
  /** Optional broker-side order identifier, when provided. */
  broker_order_id?: string | null
  /** Optional broker-side contract symbol, when provided. */
  broker_contract_symbol?: string | null
  /** Optional strategy tag from adapter, when provided. */
  c_strategy?: string | null
  /** Optional commission amount from adapter, when provided. */
  commission?: number | null
  /** Optional trade date (ISO string) from adapter, when provided. */
  trade_date?: string | null
  /** Optional currency code from adapter, when provided. */
  currency?: string | null
  /** Optional C-book tag from adapter, when provided. */
  c_book?: string | null
  /** Optional order reference / ticket id from adapter, when provided. */
  order_reference?: string | null
  /** Optional original user id from adapter, when provided. */
  original_user_id?: string | null
  /** Optional timestamp (ISO string from Zelk). */
  timestamp?: string | null
  latency?: PipelineTimestamps
}

/** Snapshot response for trade fills. */
export type TradeFillSnapshot = {
  lastSeq: number
  fills: TradeFillWithSeq[]
  normalizationUpdates: TradeFillWithSeq[]
  /** Optional metadata for future filters/pagination. */
  meta?: JsonValue | null
}

/** Trade fill with a backend-assigned monotonic sequence. */
export type TradeFillWithSeq = {
  seq: number
  fill: TradeFill
}

export type TradeWsPingTelemetry = {
  rtt_ms: number
  consecutive_missed_pongs: number
  total_missed_pongs: number
}

/** Trader account position row returned by Zelk. */
export type TraderAccountPosition = {
  exchange_name: string
  contract_name: string
  contract_date: string
  buys: number
  sells: number
  buy_avg_price: number
  sell_avg_price: number
  last_price?: string | null
  un_pl: number
  closed_pl: number
  commission: number
  used_margin: number
  trader_account: string
  hedge_flag?: CanonicalHedgeFlag
  trade_day: string
  total_closed_pl: number
  settle_used_margin: number
  buy_avg_price_settle: number
  sell_avg_price_settle: number
  position_profit: number
  settle_unpl: number
  defer_fee: number
  buy_unpl_ratio: number
  sell_unpl_ratio: number
}

/** Trader account positions packet (adapter → backend). */
export type TraderAccountPositionsPacket = {
  trader_account: string
  trader_account_positions: TraderAccountPosition[]
}

/** Snapshot response for trader account positions. */
export type TraderPositionSnapshot = {
  positions: TraderAccountPosition[]
  /** Optional metadata for future filters/pagination. */
  meta?: JsonValue | null
}

export type TradingAccountSnapshotDto = {
  revision: number
  merged_accounts: string[]
  accounts_by_connection: Record<string, Record<string, string[]>>
}

export type TwapOrderParams = {
  total_time_seconds: number
  slice_time_seconds: number
  order_size_variation_percent: number
  fak_fill: boolean
  initial_offset: number
  slice_time_variation_percent: number
  algo_type: number
  fak_retry_time: number
  last_slice_retry_time: number
  fak_offset: number
  soft_reject_limit: number
  reject_wait_time_seconds: number
  time_extension_percent: number
}

export type UiDensity = 'compact' | 'comfortable' | 'spacious'

/** Where and how the program runs, for the updater's log. */
export type UpdateRuntimeDiagnostics = {
  platform: string
  currentExe: string | null
  appBundlePath: string | null
  installParentPath: string | null
  resourceDir: string | null
  isAppTranslocated: boolean
  appBundleQuarantine: string
  executableQuarantine: string
}

export type UpdateWindowShellStateReq = {
  windowLabel: string
  workspaceId: string
  snapshot: WindowShellSnapshotDto
}

export type UserSession = {
  username: string
  token: string
  trader_accs: string[]
}

/** Vega unit labeling used in `GreekUnits`. */
export type VegaUnit = 'Per1Vol' | 'Per1Pct'

export type WindowFile = {
  label: string
  title: string | null
  x: number | null
  y: number | null
  width: number | null
  height: number | null
  is_maximized: boolean
  always_on_top: boolean
  z_index: number
  is_minimized: boolean
  url: string | null
}

export type WindowLabelRequest = {
  windowLabel: string
}

export type WindowShellSnapshotDto = {
  activeMenu: string | null
  collapsed: boolean
  showSidebar: boolean
}

/** The broker worker restarted after it ended on its own. */
export type WorkerRelaunch = {
  attempt: number
  limit: number
  given_up: boolean
}

export type WorkspaceSummaryDto = {
  workspaceId: string
  isActive: boolean
}

/** Websocket-specific events (telemetry, status, etc.). */
export type WsEvent =
  /** Trade adapter websocket connection status updates. */
  | { kind: 'trade-ws-status'; event: ConnectionStatusEvent }
  /** Trade adapter websocket ping statistics (RTT, missed pongs, etc.). */
  | { kind: 'trade-ws-ping-stats'; stats: TradeWsPingTelemetry }
  /** Trade adapter market data price update. */
  | { kind: 'trade-md-price-update'; mdp: MarketDataPrice }
  /** Trade adapter market data price metadata update. */
  | { kind: 'trade-md-price-metadata-update'; metadata: MarketDataPriceMetadata }
  /** Trade adapter DOM (depth-of-market) price update. */
  | { kind: 'trade-md-dom-price-update'; dom: MarketDataDomPrice }
  /** Trade adapter greeks update. */
  | { kind: 'trade-md-greeks-update'; greeks: MarketDataGreeks }
  /** Trade adapter IV surface batch update (incremental). */
  | { kind: 'trade-md-surface-batch-update'; batch: MarketDataIvSurfaceBatch }
  /** Trade adapter fill update (per executed trade). */
  | { kind: 'trade-fill-update'; fill: TradeFillWithSeq }
  /** Trade adapter fill normalization update (special patch over immutable fill history). */
  | { kind: 'trade-fill-normalization-update'; fill: TradeFillWithSeq }
  /** Trade adapter order update. */
  | { kind: 'trade-order-update'; order: OrderWithSeq }
  /** Order lifecycle alert update. */
  | { kind: 'trade-order-alert-update'; alert: OrderAlertWithSeq }
  /** Trader account position update. */
  | { kind: 'trade-position-update'; position: TraderAccountPosition }
  /** Trader account position removed: its account's latest packet no longer holds it. */
  | { kind: 'trade-position-removal'; position: TraderAccountPosition }

export type WsPingStatsEvent = {
  rtt_ms: number
  missed_pongs: number
}

/** Websocket topics (WS telemetry). */
export type WsTopic =
  | 'trade:ws:telemetry'
  | 'trade:md:price'
  | 'trade:md:price-metadata'
  | 'trade:md:dom'
  | 'trade:md:greeks'
  | 'trade:md:surface'
  | 'trade:trades:fills'
  | 'trade:orders'
  | 'trade:order-alerts'
  | 'trade:positions'

/** Every command: its page arguments and the member "result" of its answer. */
export type Commands = {
  app_stats: { args: {}; result: Stats }
  system_stats: { args: {}; result: Stats }
  get_mode_manifest: { args: {}; result: ModeConfig }
  get_app_settings: { args: {}; result: JsonValue }
  change_theme: { args: { req: ThemeUpdateRequest }; result: string }
  change_language: { args: { req: LanguageUpdateRequest }; result: string }
  update_app_settings: { args: { req: AppSettingsUpdateRequest }; result: string }
  get_user_guides_files: { args: {}; result: Record<string, string> }
  fetch_release_json: { args: { url: string }; result: string }
  download_rollback_installer: { args: { url: string; version: string }; result: string }
  prepare_update_install: { args: {}; result: null }
  request_update_restart: { args: {}; result: null }
  append_update_runtime_log: { args: { phase: string; payload: JsonValue }; result: string }
  get_update_runtime_diagnostics: { args: {}; result: UpdateRuntimeDiagnostics }
  open_window: { args: { request: OpenWindowRequest }; result: OpenWindowResponse }
  show_window_by_label: { args: { req: WindowLabelRequest }; result: null }
  list_workspaces: { args: {}; result: WorkspaceSummaryDto[] }
  create_workspace: { args: { req: CreateWorkspaceRequest }; result: WorkspaceSummaryDto }
  rename_workspace: { args: { req: RenameWorkspaceRequest }; result: WorkspaceSummaryDto }
  delete_workspace: { args: { req: SwitchWorkspaceRequest }; result: null }
  switch_workspace: { args: { req: SwitchWorkspaceRequest }; result: WorkspaceSummaryDto }
  reset_workspace: { args: { req: SwitchWorkspaceRequest }; result: WorkspaceSummaryDto }
  reset_all_workspaces: { args: {}; result: WorkspaceSummaryDto }
  update_dockview_layout: { args: { layoutDto: DockviewLayoutDto }; result: null }
  get_window_dockview_layout_for_key: { args: { req: DockviewLayoutStateRequest }; result: DockviewSingleLayoutDto | null }
  get_current_window_shell_state: { args: { req: WindowLabelRequest }; result: WindowShellSnapshotDto | null }
  update_window_shell_state: { args: { req: UpdateWindowShellStateReq }; result: null }
  update_panel_ui_state: { args: { dto: PanelStateUiUpdateDto }; result: null }
  update_panel_data_state: { args: { dto: PanelStateDataUpdateDto }; result: null }
  get_current_window_panel_state: { args: { req: WindowLabelRequest }; result: PanelSnapshotMapDto | null }
  login: { args: { request: LoginRequest }; result: UserSession }
  get_session: { args: {}; result: UserSession | null }
  logout: { args: {}; result: string }
  get_login_preferences: { args: { username?: string | null }; result: LoginPreferences }
  get_trade_ws_status: { args: {}; result: ConnectionStatusEvent | null }
  list_broker_connections: { args: {}; result: BrokerConnectionRecord[] }
  create_broker_connection: { args: { req: BrokerConnectionCreateRequest }; result: BrokerConnectionRecord }
  save_broker_connection_password: { args: { req: BrokerConnectionCredentialsUpdateRequest }; result: BrokerConnectionRecord }
  disconnect_broker_connection: { args: { req: BrokerConnectionIdRequest }; result: BrokerConnectionRecord }
  connect_broker_connection: { args: { req: BrokerConnectionIdRequest }; result: BrokerConnectionRecord }
  get_broker_connection_products: { args: { req: BrokerConnectionIdRequest }; result: Product[] }
  remove_broker_connection: { args: { req: BrokerConnectionIdRequest }; result: string }
  list_trading_accounts: { args: {}; result: TradingAccountSnapshotDto }
  strategy_contract_list: { args: {}; result: StrategyContractList }
  strategy_contract_create: { args: { contract: StrategyContract }; result: StrategyContract }
  strategy_contract_update: { args: { originalContractName: string; originalContractDate: string; modifiedStrategyContract: StrategyContract }; result: StrategyContract }
  strategy_contract_delete: { args: { contracts: string[] }; result: string[] }
  get_metadata_snapshot: { args: {}; result: MetadataSnapshot }
  get_contract_list: { args: { products: string[] }; result: ContractsByProduct }
  search_contracts: { args: { req: ContractSearchRequest }; result: ContractSearchItemDto[] }
  md_subscribe_symbols: { args: { dto: MarketDataSubRequestDto }; result: string }
  md_unsubscribe_symbols: { args: { dto: MarketDataSubRequestDto }; result: string }
  md_set_visibility: { args: { dto: MarketDataSourceIdDto; visible: boolean }; result: string }
  md_dom_subscribe_symbols: { args: { dto: MarketDataSubRequestDto }; result: string }
  md_dom_unsubscribe_symbols: { args: { dto: MarketDataSubRequestDto }; result: string }
  md_dom_set_visibility: { args: { dto: MarketDataSourceIdDto; visible: boolean }; result: string }
  md_greeks_subscribe_symbols: { args: { dto: MarketDataSubRequestDto }; result: string }
  md_greeks_unsubscribe_symbols: { args: { dto: MarketDataSubRequestDto }; result: string }
  md_greeks_set_visibility: { args: { dto: MarketDataSourceIdDto; visible: boolean }; result: string }
  md_surface_subscribe_symbols: { args: { dto: MarketDataSurfaceSubRequestDto }; result: string }
  md_surface_unsubscribe_symbols: { args: { dto: MarketDataSurfaceSubRequestDto }; result: string }
  md_surface_set_visibility: { args: { dto: MarketDataSourceIdDto; visible: boolean }; result: string }
  md_price_decimals_snapshot: { args: {}; result: Record<string, number> }
  md_dom_snapshot: { args: { contractId: string }; result: MarketDataDomPrice | null }
  outright_order_ops: { args: { orderRequest: OutrightOrderRequest }; result: string }
  strategy_order_ops: { args: { orderRequest: StrategyOrderRequest }; result: string }
  order_snapshot: { args: {}; result: OrderSnapshot }
  trade_fill_snapshot: { args: {}; result: TradeFillSnapshot }
  trader_position_snapshot: { args: {}; result: TraderPositionSnapshot }
  order_alert_snapshot: { args: {}; result: OrderAlertSnapshot }
  acknowledge_order_alert: { args: { alertId: string }; result: OrderAlertWithSeq | null }
  resolve_order_alert: { args: { alertId: string }; result: OrderAlertWithSeq | null }
  append_order_audit_event: { args: { event: OrderAuditEventInput }; result: OrderAuditEvent | null }
  order_audit_snapshot: { args: { filter: OrderAuditFilter }; result: OrderAuditSnapshot }
}

export type CommandName = keyof Commands

/** Drops the members left undefined, so that they are not sent. */
const withoutUndefined = (args: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined))

// One function per command; `quiet` suppresses the error notification.
export const appStats = (quiet = false) =>
  call<Stats>('app_stats', undefined, quiet)
export const systemStats = (quiet = false) =>
  call<Stats>('system_stats', undefined, quiet)
export const getModeManifest = (quiet = false) =>
  call<ModeConfig>('get_mode_manifest', undefined, quiet)
export const getAppSettings = (quiet = false) =>
  call<JsonValue>('get_app_settings', undefined, quiet)
export const changeTheme = (req: ThemeUpdateRequest, quiet = false) =>
  call<string>('change_theme', { req }, quiet)
export const changeLanguage = (req: LanguageUpdateRequest, quiet = false) =>
  call<string>('change_language', { req }, quiet)
export const updateAppSettings = (req: AppSettingsUpdateRequest, quiet = false) =>
  call<string>('update_app_settings', { req }, quiet)
export const getUserGuidesFiles = (quiet = false) =>
  call<Record<string, string>>('get_user_guides_files', undefined, quiet)
export const fetchReleaseJson = (url: string, quiet = false) =>
  call<string>('fetch_release_json', { url }, quiet)
export const downloadRollbackInstaller = (url: string, version: string, quiet = false) =>
  call<string>('download_rollback_installer', { url, version }, quiet)
export const prepareUpdateInstall = (quiet = false) =>
  call<null>('prepare_update_install', undefined, quiet)
export const requestUpdateRestart = (quiet = false) =>
  call<null>('request_update_restart', undefined, quiet)
export const appendUpdateRuntimeLog = (phase: string, payload: JsonValue, quiet = false) =>
  call<string>('append_update_runtime_log', { phase, payload }, quiet)
export const getUpdateRuntimeDiagnostics = (quiet = false) =>
  call<UpdateRuntimeDiagnostics>('get_update_runtime_diagnostics', undefined, quiet)
export const openWindow = (request: OpenWindowRequest, quiet = false) =>
  call<OpenWindowResponse>('open_window', { request }, quiet)
export const showWindowByLabel = (req: WindowLabelRequest, quiet = false) =>
  call<null>('show_window_by_label', { req }, quiet)
export const listWorkspaces = (quiet = false) =>
  call<WorkspaceSummaryDto[]>('list_workspaces', undefined, quiet)
export const createWorkspace = (req: CreateWorkspaceRequest, quiet = false) =>
  call<WorkspaceSummaryDto>('create_workspace', { req }, quiet)
export const renameWorkspace = (req: RenameWorkspaceRequest, quiet = false) =>
  call<WorkspaceSummaryDto>('rename_workspace', { req }, quiet)
export const deleteWorkspace = (req: SwitchWorkspaceRequest, quiet = false) =>
  call<null>('delete_workspace', { req }, quiet)
export const switchWorkspace = (req: SwitchWorkspaceRequest, quiet = false) =>
  call<WorkspaceSummaryDto>('switch_workspace', { req }, quiet)
export const resetWorkspace = (req: SwitchWorkspaceRequest, quiet = false) =>
  call<WorkspaceSummaryDto>('reset_workspace', { req }, quiet)
export const resetAllWorkspaces = (quiet = false) =>
  call<WorkspaceSummaryDto>('reset_all_workspaces', undefined, quiet)
export const updateDockviewLayout = (layoutDto: DockviewLayoutDto, quiet = false) =>
  call<null>('update_dockview_layout', { layoutDto }, quiet)
export const getWindowDockviewLayoutForKey = (req: DockviewLayoutStateRequest, quiet = false) =>
  call<DockviewSingleLayoutDto | null>('get_window_dockview_layout_for_key', { req }, quiet)
export const getCurrentWindowShellState = (req: WindowLabelRequest, quiet = false) =>
  call<WindowShellSnapshotDto | null>('get_current_window_shell_state', { req }, quiet)
export const updateWindowShellState = (req: UpdateWindowShellStateReq, quiet = false) =>
  call<null>('update_window_shell_state', { req }, quiet)
export const updatePanelUiState = (dto: PanelStateUiUpdateDto, quiet = false) =>
  call<null>('update_panel_ui_state', { dto }, quiet)
export const updatePanelDataState = (dto: PanelStateDataUpdateDto, quiet = false) =>
  call<null>('update_panel_data_state', { dto }, quiet)
export const getCurrentWindowPanelState = (req: WindowLabelRequest, quiet = false) =>
  call<PanelSnapshotMapDto | null>('get_current_window_panel_state', { req }, quiet)
export const login = (request: LoginRequest, quiet = false) =>
  call<UserSession>('login', { request }, quiet)
export const getSession = (quiet = false) =>
  call<UserSession | null>('get_session', undefined, quiet)
export const logout = (quiet = false) =>
  call<string>('logout', undefined, quiet)
export const getLoginPreferences = (username?: string | null, quiet = false) =>
  call<LoginPreferences>('get_login_preferences', withoutUndefined({ username }), quiet)
export const getTradeWsStatus = (quiet = false) =>
  call<ConnectionStatusEvent | null>('get_trade_ws_status', undefined, quiet)
export const listBrokerConnections = (quiet = false) =>
  call<BrokerConnectionRecord[]>('list_broker_connections', undefined, quiet)
export const createBrokerConnection = (req: BrokerConnectionCreateRequest, quiet = false) =>
  call<BrokerConnectionRecord>('create_broker_connection', { req }, quiet)
export const saveBrokerConnectionPassword = (req: BrokerConnectionCredentialsUpdateRequest, quiet = false) =>
  call<BrokerConnectionRecord>('save_broker_connection_password', { req }, quiet)
export const disconnectBrokerConnection = (req: BrokerConnectionIdRequest, quiet = false) =>
  call<BrokerConnectionRecord>('disconnect_broker_connection', { req }, quiet)
export const connectBrokerConnection = (req: BrokerConnectionIdRequest, quiet = false) =>
  call<BrokerConnectionRecord>('connect_broker_connection', { req }, quiet)
export const getBrokerConnectionProducts = (req: BrokerConnectionIdRequest, quiet = false) =>
  call<Product[]>('get_broker_connection_products', { req }, quiet)
export const removeBrokerConnection = (req: BrokerConnectionIdRequest, quiet = false) =>
  call<string>('remove_broker_connection', { req }, quiet)
export const listTradingAccounts = (quiet = false) =>
  call<TradingAccountSnapshotDto>('list_trading_accounts', undefined, quiet)
export const strategyContractList = (quiet = false) =>
  call<StrategyContractList>('strategy_contract_list', undefined, quiet)
export const strategyContractCreate = (contract: StrategyContract, quiet = false) =>
  call<StrategyContract>('strategy_contract_create', { contract }, quiet)
export const strategyContractUpdate = (originalContractName: string, originalContractDate: string, modifiedStrategyContract: StrategyContract, quiet = false) =>
  call<StrategyContract>('strategy_contract_update', { originalContractName, originalContractDate, modifiedStrategyContract }, quiet)
export const strategyContractDelete = (contracts: string[], quiet = false) =>
  call<string[]>('strategy_contract_delete', { contracts }, quiet)
export const getMetadataSnapshot = (quiet = false) =>
  call<MetadataSnapshot>('get_metadata_snapshot', undefined, quiet)
export const getContractList = (products: string[], quiet = false) =>
  call<ContractsByProduct>('get_contract_list', { products }, quiet)
export const searchContracts = (req: ContractSearchRequest, quiet = false) =>
  call<ContractSearchItemDto[]>('search_contracts', { req }, quiet)
export const mdSubscribeSymbols = (dto: MarketDataSubRequestDto, quiet = false) =>
  call<string>('md_subscribe_symbols', { dto }, quiet)
export const mdUnsubscribeSymbols = (dto: MarketDataSubRequestDto, quiet = false) =>
  call<string>('md_unsubscribe_symbols', { dto }, quiet)
export const mdSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean, quiet = false) =>
  call<string>('md_set_visibility', { dto, visible }, quiet)
export const mdDomSubscribeSymbols = (dto: MarketDataSubRequestDto, quiet = false) =>
  call<string>('md_dom_subscribe_symbols', { dto }, quiet)
export const mdDomUnsubscribeSymbols = (dto: MarketDataSubRequestDto, quiet = false) =>
  call<string>('md_dom_unsubscribe_symbols', { dto }, quiet)
export const mdDomSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean, quiet = false) =>
  call<string>('md_dom_set_visibility', { dto, visible }, quiet)
export const mdGreeksSubscribeSymbols = (dto: MarketDataSubRequestDto, quiet = false) =>
  call<string>('md_greeks_subscribe_symbols', { dto }, quiet)
export const mdGreeksUnsubscribeSymbols = (dto: MarketDataSubRequestDto, quiet = false) =>
  call<string>('md_greeks_unsubscribe_symbols', { dto }, quiet)
export const mdGreeksSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean, quiet = false) =>
  call<string>('md_greeks_set_visibility', { dto, visible }, quiet)
export const mdSurfaceSubscribeSymbols = (dto: MarketDataSurfaceSubRequestDto, quiet = false) =>
  call<string>('md_surface_subscribe_symbols', { dto }, quiet)
export const mdSurfaceUnsubscribeSymbols = (dto: MarketDataSurfaceSubRequestDto, quiet = false) =>
  call<string>('md_surface_unsubscribe_symbols', { dto }, quiet)
export const mdSurfaceSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean, quiet = false) =>
  call<string>('md_surface_set_visibility', { dto, visible }, quiet)
export const mdPriceDecimalsSnapshot = (quiet = false) =>
  call<Record<string, number>>('md_price_decimals_snapshot', undefined, quiet)
export const mdDomSnapshot = (contractId: string, quiet = false) =>
  call<MarketDataDomPrice | null>('md_dom_snapshot', { contractId }, quiet)
export const outrightOrderOps = (orderRequest: OutrightOrderRequest, quiet = false) =>
  call<string>('outright_order_ops', { orderRequest }, quiet)
export const strategyOrderOps = (orderRequest: StrategyOrderRequest, quiet = false) =>
  call<string>('strategy_order_ops', { orderRequest }, quiet)
export const orderSnapshot = (quiet = false) =>
  call<OrderSnapshot>('order_snapshot', undefined, quiet)
export const tradeFillSnapshot = (quiet = false) =>
  call<TradeFillSnapshot>('trade_fill_snapshot', undefined, quiet)
export const traderPositionSnapshot = (quiet = false) =>
  call<TraderPositionSnapshot>('trader_position_snapshot', undefined, quiet)
export const orderAlertSnapshot = (quiet = false) =>
  call<OrderAlertSnapshot>('order_alert_snapshot', undefined, quiet)
export const acknowledgeOrderAlert = (alertId: string, quiet = false) =>
  call<OrderAlertWithSeq | null>('acknowledge_order_alert', { alertId }, quiet)
export const resolveOrderAlert = (alertId: string, quiet = false) =>
  call<OrderAlertWithSeq | null>('resolve_order_alert', { alertId }, quiet)
export const appendOrderAuditEvent = (event: OrderAuditEventInput, quiet = false) =>
  call<OrderAuditEvent | null>('append_order_audit_event', { event }, quiet)
export const orderAuditSnapshot = (filter: OrderAuditFilter, quiet = false) =>
  call<OrderAuditSnapshot>('order_audit_snapshot', { filter }, quiet)

export type AppEventTopic = FrontendTopic | WsTopic | ErrorTopic
export type AppEvent = FrontendEvent | WsEvent | ErrorEvent

/** The kinds each topic carries. */
export const eventKinds = {
  'frontend:persistence:request': ['request-persist'],
  'frontend:layout:update': ['layout-update'],
  'frontend:auth:login-startup': ['login-startup-status-update'],
  'frontend:orders:audit': ['order-audit-event-appended'],
  'trade:ws:telemetry': ['trade-ws-status', 'trade-ws-ping-stats'],
  'trade:md:price': ['trade-md-price-update'],
  'trade:md:price-metadata': ['trade-md-price-metadata-update'],
  'trade:md:dom': ['trade-md-dom-price-update'],
  'trade:md:greeks': ['trade-md-greeks-update'],
  'trade:md:surface': ['trade-md-surface-batch-update'],
  'trade:trades:fills': ['trade-fill-update', 'trade-fill-normalization-update'],
  'trade:orders': ['trade-order-update'],
  'trade:order-alerts': ['trade-order-alert-update'],
  'trade:positions': ['trade-position-update', 'trade-position-removal'],
  'sys:error': ['system-error'],
} as const satisfies Record<AppEventTopic, readonly AppEvent['kind'][]>

/** The events of each topic. */
export type TopicEvents = {
  'frontend:persistence:request': Extract<AppEvent, { kind: 'request-persist' }>
  'frontend:layout:update': Extract<AppEvent, { kind: 'layout-update' }>
  'frontend:auth:login-startup': Extract<AppEvent, { kind: 'login-startup-status-update' }>
  'frontend:orders:audit': Extract<AppEvent, { kind: 'order-audit-event-appended' }>
  'trade:ws:telemetry': Extract<AppEvent, { kind: 'trade-ws-status' | 'trade-ws-ping-stats' }>
  'trade:md:price': Extract<AppEvent, { kind: 'trade-md-price-update' }>
  'trade:md:price-metadata': Extract<AppEvent, { kind: 'trade-md-price-metadata-update' }>
  'trade:md:dom': Extract<AppEvent, { kind: 'trade-md-dom-price-update' }>
  'trade:md:greeks': Extract<AppEvent, { kind: 'trade-md-greeks-update' }>
  'trade:md:surface': Extract<AppEvent, { kind: 'trade-md-surface-batch-update' }>
  'trade:trades:fills': Extract<AppEvent, { kind: 'trade-fill-update' | 'trade-fill-normalization-update' }>
  'trade:orders': Extract<AppEvent, { kind: 'trade-order-update' }>
  'trade:order-alerts': Extract<AppEvent, { kind: 'trade-order-alert-update' }>
  'trade:positions': Extract<AppEvent, { kind: 'trade-position-update' | 'trade-position-removal' }>
  'sys:error': Extract<AppEvent, { kind: 'system-error' }>
}

/** The member that carries each kind's record. */
export const eventMembers = {
  'request-persist': 'round_id',
  'layout-update': 'layout_json',
  'login-startup-status-update': 'status',
  'order-audit-event-appended': 'event',
  'trade-ws-status': 'event',
  'trade-ws-ping-stats': 'stats',
  'trade-md-price-update': 'mdp',
  'trade-md-price-metadata-update': 'metadata',
  'trade-md-dom-price-update': 'dom',
  'trade-md-greeks-update': 'greeks',
  'trade-md-surface-batch-update': 'batch',
  'trade-fill-update': 'fill',
  'trade-fill-normalization-update': 'fill',
  'trade-order-update': 'order',
  'trade-order-alert-update': 'alert',
  'trade-position-update': 'position',
  'trade-position-removal': 'position',
  'system-error': 'error',
} as const satisfies Record<AppEvent['kind'], string>

/** Where each kind keeps its latency record, as a path of members. */
export const latencyPaths: Readonly<Partial<Record<AppEvent['kind'], readonly string[]>>> = {
  'trade-md-price-update': ['mdp', 'latency'],
  'trade-md-dom-price-update': ['dom', 'latency'],
  'trade-md-greeks-update': ['greeks', 'latency'],
  'trade-md-surface-batch-update': ['batch', 'latency'],
  'trade-fill-update': ['fill', 'fill', 'latency'],
  'trade-fill-normalization-update': ['fill', 'fill', 'latency'],
  'trade-order-update': ['order', 'order', 'latency'],
}

/** The marks of a latency record. */
export const latencyMarks = [
  'zelk_received_ms',
  'sent_to_nats_ms',
  'backend_received_ms',
  'compute_started_ms',
  'compute_finished_ms',
  'backend_emitted_ms',
  'frontend_received_ms',
  'frontend_rendered_ms',
] as const

/** The codes of the error catalogue, which the pages localise. */
export const errorCodes = [
  'TH0001',
  'TH0002',
  'US0001',
  'US0002',
  'US0003',
  'US0004',
  'WN0001',
  'WN0002',
  'WN0003',
  'SY0001',
  'SY0002',
  'TA0001',
  'PV0001',
  'PV0002',
  'PV0003',
  'PV0004',
  'PV0005',
  'PV0006',
  'DB0001',
  'IN0001',
  'NT0001',
  'NT0002',
  'NT0003',
  'BW0001',
  'BW0002',
  'BW0003',
  'BW0006',
  'WS0001',
  'WS0002',
  'AU0106',
  'AU0107',
  'AU0108',
  'AU0109',
  'AU0110',
  'AU0111',
  'ST0001',
  'ST0002',
  'ST0003',
  'ST0004',
  'ST0005',
  'ZELK0001',
  'ZELK0002',
  'ZELK0003',
  'ZELK0004',
  'HT0001',
  'HT0002',
  'HT0003',
  'MD0001',
  'MD0002',
  'MD0003',
  'MD0004',
  'MD0005',
  'MD0006',
  'NM0001',
  'NM0002',
  'TF0001',
  'OR0001',
  'MD3001',
  'MD3002',
  'MD3003',
  'MD3004',
  'MD2003',
  'MD2004',
  'MD2103',
  'MD2104',
] as const
export type ErrorCode = (typeof errorCodes)[number]

/** The user actions an error may suggest. */
export const errorActions = [
  'CHECK_INPUTS',
  'CHOOSE_LIGHT_OR_DARK',
  'CONTACT_SUPPORT',
  'RELOGIN',
  'RESET_TO_DEFAULT',
  'RETRY',
  'UPDATE_NETWORK_SETTINGS',
] as const
export type ErrorAction = (typeof errorActions)[number]
