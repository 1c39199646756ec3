// Audit events built from order requests, so each attempt leaves a trail from the page.
import type { OrderAuditEventInput, OutrightOrderRequest, StrategyOrderRequest } from '@/api/types'

export interface OrderAuditRequestContext {
  actorUserId?: unknown
  actorUsername?: unknown
  router?: unknown
  entryPoint?: unknown
  requestChannel?: unknown
  windowLabel?: unknown
  panelId?: unknown
  dockviewKey?: unknown
  account?: unknown
  orderId?: unknown
  clientOrderId?: unknown
  originalOrderId?: unknown
  relatedOrderId?: unknown
  symbol?: unknown
  side?: unknown
  orderType?: unknown
  qty?: unknown
  price?: unknown
}

const MAX_COUNTER = Number.MAX_SAFE_INTEGER
let auditCounter = 0

function nextAuditNumber(): number {
  auditCounter = auditCounter >= MAX_COUNTER ? 0 : auditCounter + 1
  return auditCounter
}

type Payload = Record<string, unknown>
const present = (value: unknown) => value !== undefined && value !== null

function fromContext(context: OrderAuditRequestContext, field: keyof OrderAuditRequestContext): unknown {
  const value = context[field]
  return present(value) ? value : null
}

// The reader on the native side takes only strings for text fields and numbers for qty and price.
function text(value: unknown): string | null {
  if (typeof value === 'string') return value
  return typeof value === 'number' || typeof value === 'boolean' ? String(value) : null
}

function amount(value: unknown): number | null {
  return typeof value === 'number' ? value : null
}

/** The payload's member when it has one that is not null, else the context's field. */
function payloadOr(payload: Payload, member: string, context: OrderAuditRequestContext, field: keyof OrderAuditRequestContext) {
  return present(payload[member]) ? payload[member] : fromContext(context, field)
}

interface Flavour {
  prefix: 'outright' | 'strategy'
  action(actionType: string, payload: Payload): string
  account(payload: Payload, context: OrderAuditRequestContext): unknown
  orderId(payload: Payload, context: OrderAuditRequestContext): unknown
  symbol(payload: Payload, context: OrderAuditRequestContext): unknown
  correlation(payload: Payload): unknown
}

function buildAuditEvent(
  flavour: Flavour,
  request: OutrightOrderRequest | StrategyOrderRequest,
  context: OrderAuditRequestContext,
  now: number,
): OrderAuditEventInput {
  const actionType = request.action.action_type
  const payload: Payload = request.action.payload ?? {}
  const correlationId = flavour.correlation(payload)
  const correlation = present(correlationId) ? String(correlationId) : 'no-correlation'
  return {
    auditId: [flavour.prefix, actionType, correlation, now, nextAuditNumber()].join(':'),
    timestampMs: now,
    action: flavour.action(actionType, payload),
    status: 'pending',
    source: 'frontend',
    eventCategory: 'order',
    actorUserId: text(fromContext(context, 'actorUserId')),
    actorUsername: text(fromContext(context, 'actorUsername')),
    entryPoint: text(fromContext(context, 'entryPoint')) ?? 'unknown',
    requestChannel: text(fromContext(context, 'requestChannel')) ?? 'frontend_command',
    windowLabel: text(fromContext(context, 'windowLabel')),
    panelId: text(fromContext(context, 'panelId')),
    dockviewKey: text(fromContext(context, 'dockviewKey')),
    mode: null,
    account: text(flavour.account(payload, context)),
    router: text(fromContext(context, 'router')),
    orderId: text(flavour.orderId(payload, context)),
    clientOrderId: text(payloadOr(payload, 'client_order_id', context, 'clientOrderId')),
    originalOrderId: text(fromContext(context, 'originalOrderId')),
    relatedOrderId: text(fromContext(context, 'relatedOrderId')),
    symbol: text(flavour.symbol(payload, context)),
    side: text(payloadOr(payload, 'order_side', context, 'side')),
    orderType: text(payloadOr(payload, 'order_type', context, 'orderType')),
    qty: amount(payloadOr(payload, 'lots', context, 'qty')),
    price: amount(payloadOr(payload, 'price1', context, 'price')),
    errorCode: null,
    errorKey: null,
    message: null,
    correlationId: text(present(correlationId) ? correlationId : null),
  }
}

const submitOr = (actionType: string) => (actionType === 'add' ? 'submit' : actionType)

const outright: Flavour = {
  prefix: 'outright',
  action: submitOr,
  account: (payload, context) => payloadOr(payload, 'trader_account', context, 'account'),
  orderId: (_payload, context) => fromContext(context, 'orderId'),
  symbol: (payload, context) =>
    present(payload.exchange_name)
      ? [payload.exchange_name, payload.contract_name, payload.contract_date].join('\\')
      : fromContext(context, 'symbol'),
  correlation: (payload) => (present(payload.client_order_id) ? payload.client_order_id : null),
}

const strategy: Flavour = {
  prefix: 'strategy',
  action: (actionType, payload) => {
    if (actionType !== 'control') return submitOr(actionType)
    const action = typeof payload.action === 'string' ? payload.action.trim() : ''
    return action || 'control'
  },
  account: (payload, context) =>
    Array.isArray(payload.trader_accounts) ? payload.trader_accounts.join(',') : fromContext(context, 'account'),
  orderId: (payload, context) => payloadOr(payload, 'order_id', context, 'orderId'),
  symbol: (payload, context) =>
    present(payload.contract_name) && present(payload.contract_date)
      ? ['STRATEGY', payload.contract_name, payload.contract_date].join('\\')
      : fromContext(context, 'symbol'),
  correlation: (payload) =>
    present(payload.order_id) ? payload.order_id : present(payload.client_order_id) ? payload.client_order_id : null,
}

export const buildOutrightOrderRequestAuditEvent = (
  request: OutrightOrderRequest,
  context: OrderAuditRequestContext = {},
  now = Date.now(),
) => buildAuditEvent(outright, request, context, now)

export const buildStrategyOrderRequestAuditEvent = (
  request: StrategyOrderRequest,
  context: OrderAuditRequestContext = {},
  now = Date.now(),
) => buildAuditEvent(strategy, request, context, now)

/** A copy of a pending event recording how the send ended. */
export function settledAuditEvent(
  pending: OrderAuditEventInput,
  status: 'sent' | 'failed',
  message: string | null,
  now = Date.now(),
): OrderAuditEventInput {
  return { ...pending, auditId: `${pending.auditId}:${status}`, timestampMs: now, status, message }
}
