// Sending orders: confirmation first, then an audit trail of the attempt around the command.
import { outrightOrderOps, strategyOrderOps, fetchOrderSnapshot } from '@/api/orders'
import type { OrderAuditEventInput, OutrightOrderRequest, StrategyOrderRequest } from '@/api/types'
import { failureText } from '@/errors/failureText'
import { showOrderFailure } from '@/errors/notify'
import { quiet } from '@/api/call'
import { useOrderAuditStore } from '@/stores/orderAudit'
import {
  buildOutrightOrderRequestAuditEvent,
  buildStrategyOrderRequestAuditEvent,
  settledAuditEvent,
  type OrderAuditRequestContext,
} from './orderAudit'
import type { OrderLifecycleRequest } from '@/components/orders/orderLifecycleRequests'
import { confirmOrderAction, resolveOrderActionKind, type OrderConfirmationDetails } from './orderActionConfirm'

export interface OrderServiceSendOptions {
  skipConfirmation?: boolean
  confirmation?: OrderConfirmationDetails
  auditContext?: OrderAuditRequestContext
}

function appendAudit(event: OrderAuditEventInput): void {
  useOrderAuditStore()
    .append(event)
    .catch((error) => console.warn('[OrderService] failed to append order audit event', error))
}

async function send<R extends OutrightOrderRequest | StrategyOrderRequest>(
  request: R,
  options: OrderServiceSendOptions,
  build: (request: R, context: OrderAuditRequestContext) => OrderAuditEventInput,
  command: (request: R) => Promise<string>,
): Promise<string | undefined> {
  if (!options.skipConfirmation) {
    const confirmed = await confirmOrderAction(resolveOrderActionKind(request), options.confirmation)
    if (!confirmed) return undefined
  }
  const pending = build(request, options.auditContext ?? {})
  try {
    // The command leaves first and its pending audit event right after it, in the same task:
    // the event's own message to the desktop program would otherwise hold the order back.
    const sending = command(request)
    appendAudit(pending)
    const reply = await sending
    appendAudit(settledAuditEvent(pending, 'sent', null))
    return reply
  } catch (failure) {
    appendAudit(settledAuditEvent(pending, 'failed', failureText(failure)))
    showOrderFailure(failure)
    throw failure
  }
}

export const OrderService = {
  sendOutrightOrderRequest: (request: OutrightOrderRequest, options: OrderServiceSendOptions = {}) =>
    send(request, options, buildOutrightOrderRequestAuditEvent, (r) => outrightOrderOps(r, quiet)),
  sendStrategyOrderRequest: (request: StrategyOrderRequest, options: OrderServiceSendOptions = {}) =>
    send(request, options, buildStrategyOrderRequestAuditEvent, (r) => strategyOrderOps(r, quiet)),
  loadOrderSnapshot: fetchOrderSnapshot,
  /** Cancel, amend, pause or resume of an existing order, on the path its kind takes. */
  sendOrderLifecycleRequest: (built: OrderLifecycleRequest, options: OrderServiceSendOptions = {}) =>
    built.kind === 'strategy'
      ? OrderService.sendStrategyOrderRequest(built.request, options)
      : OrderService.sendOutrightOrderRequest(built.request, options),
}
