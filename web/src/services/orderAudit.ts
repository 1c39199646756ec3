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

// The page's nonce: raised before each use, modulo 2^53 - 1, so a page's first audit id ends in ":1".
const NONCE_MODULUS = Number.MAX_SAFE_INTEGER
let auditNonce = 0

function nextAuditNonce(): number {
  auditNonce = (auditNonce + 1) % NONCE_MODULUS
  return auditNonce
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
    auditId: [flavour.prefix, actionType, correlation, now, nextAuditNonce()].join(':'),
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

/** The fields of an order record that an action on it is audited with. */
export interface AuditedOrder {
  api_id?: string | null
  trader_account?: string | null
  order_id?: string | null
  client_order_id?: string | null
  original_order_id?: string | null
  related_order_id?: string | null
  contract_id?: string | null
  side?: string | null
  order_type?: string | null
  qty?: number | null
  lots?: number | null
  price1?: string | number | null
  price?: number | null
}

/** The router an order came through; none for a blank one or an internal one (leading "_"). */
function orderRouter(apiId: unknown): string | undefined {
  const router = typeof apiId === 'string' ? apiId.trim() : ''
  return router && !router.startsWith('_') ? router : undefined
}

function orderPrice(order: AuditedOrder): number | null | undefined {
  const raw = order.price1
  const text = typeof raw === 'string' ? raw.trim() : raw
  const price1 = text === '' || text === null || text === undefined ? NaN : Number(text)
  return Number.isFinite(price1) ? price1 : order.price
}

/** The context of an action on an existing order; `base` wins over what the order gives. */
export function buildOrderRowAuditContext(order: AuditedOrder, base: OrderAuditRequestContext = {}): OrderAuditRequestContext {
  const fromOrder: OrderAuditRequestContext = {
    entryPoint: 'orders_grid',
    requestChannel: 'frontend_command',
    router: orderRouter(order.api_id),
    account: order.trader_account,
    orderId: order.order_id,
    clientOrderId: order.client_order_id,
    originalOrderId: order.original_order_id,
    relatedOrderId: order.related_order_id,
    symbol: order.contract_id || undefined,
    side: order.side,
    orderType: order.order_type,
    qty: order.qty ?? order.lots,
    price: orderPrice(order),
  }
  const context: OrderAuditRequestContext = { ...fromOrder }
  for (const [key, value] of Object.entries(base) as [keyof OrderAuditRequestContext, unknown][])
    if (present(value)) context[key] = value
  return context
}
