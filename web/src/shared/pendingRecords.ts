// Boundary records whose description arrives with the desktop service that uses them. The
// generated module (events.generated.ts) takes exactly these names from here; once the
// program describes a record, vk-typegen declares it instead and its entry here goes.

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

// Shapes the pages do not read yet.
export type UpdateRuntimeDiagnostics = Record<string, unknown>
export type MarketDataGreeks = unknown
export type MarketDataIvSurfaceBatch = unknown
export type OrderSnapshot = unknown
export type OrderAlertSnapshot = unknown
export type OrderAlertWithSeq = unknown
export type OrderAuditEvent = unknown
export type OrderAuditFilter = Record<string, unknown>
export type OrderAuditSnapshot = unknown
export type TradeFillSnapshot = unknown
export type TraderPositionSnapshot = unknown
