// The page-wide order-action confirmation: one slot, answered by the host in the root.
import { t } from '@/i18n'
import { createConfirmSlot } from '@/confirm/confirmSlot'
import type { OutrightOrderRequest, StrategyOrderRequest } from '@/api/types'
import { useAppSettingsStore } from '@/stores/appSettings'

export type OrderActionKind = 'add' | 'amend' | 'cancel'

export interface ConfirmDetail {
  label: string
  value: string | number
}

export interface ConfirmDetailSection {
  title: string
  details: ConfirmDetail[]
}

export interface OrderActionConfirmationRequest {
  title: string
  content: string
  positiveText: string
  negativeText: string
  details: ConfirmDetail[]
  detailSections?: ConfirmDetailSection[]
  actionKind: OrderActionKind
  side: 'buy' | 'sell' | null
  orderTypeLabel: string | null
}

export interface OrderConfirmationOptions {
  count?: number
  side?: 'buy' | 'sell' | null
  orderTypeLabel?: string | null
  details?: ConfirmDetail[]
  detailSections?: ConfirmDetailSection[]
}

const slot = createConfirmSlot<OrderActionConfirmationRequest>()

export const activeOrderActionConfirmationRequest = slot.pending
export const requestOrderActionConfirm = slot.request
export const settleOrderActionConfirm = slot.settle

export function resolveOrderActionKind(request: OutrightOrderRequest | StrategyOrderRequest): OrderActionKind | null {
  const type = request.action?.action_type
  if (type === 'add' || type === 'amend' || type === 'cancel') return type
  if (type === 'control' && request.action.payload?.action === 'cancel') return 'cancel'
  return null
}

export function shouldConfirmOrderAction(kind: OrderActionKind | null): boolean {
  if (!kind) return false
  const settings = useAppSettingsStore()
  return { add: settings.confirmOrderAddActions, amend: settings.confirmOrderAmendActions, cancel: settings.confirmOrderCancelActions }[kind]
}

/** The dialog's details, or a function that makes them only when the dialog is asked for. */
export type OrderConfirmationDetails = OrderConfirmationOptions | (() => OrderConfirmationOptions)

export async function confirmOrderAction(kind: OrderActionKind | null, details: OrderConfirmationDetails = {}): Promise<boolean> {
  if (!kind || !shouldConfirmOrderAction(kind)) return true
  const options = typeof details === 'function' ? details() : details
  const count = options.count ?? 1
  const messageKey = kind === 'cancel' && count > 1 ? 'orders.confirmations.cancelBatchMessage' : `orders.confirmations.${kind}Message`
  return requestOrderActionConfirm({
    title: t(`orders.confirmations.${kind}Title`),
    content: t(messageKey, { count }),
    positiveText: t('orders.confirmations.confirm'),
    negativeText: t('cancel'),
    details: options.details ?? [],
    detailSections: options.detailSections ?? [],
    actionKind: kind,
    side: options.side ?? null,
    orderTypeLabel: options.orderTypeLabel ?? null,
  })
}
