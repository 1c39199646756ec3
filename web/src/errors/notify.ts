// The page's notifier. The root component hands over the component kit's notification API
// once it is mounted; until then (and in a page without the root) notices still reach the
// console.
import type { ApiError } from '@/api/types'
import { t } from '@/i18n'
import { localizeApiError } from './localizeApiError'

export type NoticeKind = 'error' | 'warning' | 'success' | 'info'

export interface PageNotification {
  kind: NoticeKind
  title: string
  content: string
  duration: number
  closable: boolean
}

export type PageNotifier = (notification: PageNotification) => void

export const ERROR_NOTIFICATION_MS = 6000

let notifier: PageNotifier | null = null
let tradingNotifier: PageNotifier | null = null

export function setNotifier(next: PageNotifier | null): void {
  notifier = next
}

/** The corner where order toasts and order alerts stack, apart from the page's errors. */
export function setTradingNotifier(next: PageNotifier | null): void {
  tradingNotifier = next
}

export function showTradingNotice(notification: PageNotification): void {
  if (tradingNotifier) tradingNotifier(notification)
  else console.info(`[notify] ${notification.title}: ${notification.content}`)
}

/** Shows a notice for 6 s, closable. */
export function showNotice(kind: NoticeKind, title: string, content: string): void {
  const notification = { kind, title, content, duration: ERROR_NOTIFICATION_MS, closable: true }
  if (notifier) notifier(notification)
  else console[kind === 'error' ? 'error' : 'info'](`[notify] ${title}: ${content}`)
}

/** Shows an error notification with the localised title and text. */
export function showApiError(error: Partial<ApiError> | string): void {
  const { title, content } = localizeApiError(error)
  showNotice('error', title, content)
}

/** An order command that got no answer: the order may have reached the broker. */
export const isOrderOutcomeUnknown = (failure: unknown): boolean => {
  const key = (failure as Partial<ApiError> | null)?.errorKey
  return typeof key === 'string' && key.trim().endsWith('.orderOutcomeUnknown')
}

/**
 * An order command that nothing on the bus took: no worker serves orders while the broker
 * link is down, so the order never left.
 */
export const isOrderNotTaken = (failure: unknown): boolean => {
  const error = failure as Partial<ApiError> | null
  const detail = error?.errorFields?.find((field) => field?.key === 'detail')?.value ?? error?.errorMsg
  return typeof detail === 'string' && detail.trim().endsWith('no responders')
}

/**
 * Shows why an order command failed. An unknown outcome is a warning to check the orders
 * before sending again, never a refusal; an order nothing took is said in the trader's words.
 */
export function showOrderFailure(failure: unknown): void {
  if (isOrderNotTaken(failure)) return showNotice('error', t('brokerLink.orderNotSent.title'), t('brokerLink.orderNotSent.message'))
  if (!isOrderOutcomeUnknown(failure)) return showApiError(failure as Partial<ApiError> | string)
  const { title, content } = localizeApiError(failure as Partial<ApiError>)
  showNotice('warning', title, content)
}
