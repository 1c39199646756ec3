import { call } from './call'
import type { OrderAuditEventInput, OutrightOrderRequest, StrategyOrderRequest } from './types'

export const appendOrderAuditEvent = (event: OrderAuditEventInput) =>
  call<unknown | null>('append_order_audit_event', { event })
export const fetchOrderAuditSnapshot = (filter: Record<string, unknown> = {}) =>
  call<unknown>('order_audit_snapshot', { filter })
export const outrightOrderOps = (orderRequest: OutrightOrderRequest) => call<string>('outright_order_ops', { orderRequest })
export const strategyOrderOps = (orderRequest: StrategyOrderRequest) => call<string>('strategy_order_ops', { orderRequest })
export const fetchOrderSnapshot = () => call<unknown>('order_snapshot')
export const fetchOrderAlertSnapshot = () => call<unknown>('order_alert_snapshot')
export const acknowledgeOrderAlert = (alertId: string) => call<unknown | null>('acknowledge_order_alert', { alertId })
export const resolveOrderAlert = (alertId: string) => call<unknown | null>('resolve_order_alert', { alertId })
