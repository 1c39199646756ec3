// The page's error notifier. The root component hands over the component kit's
// notification API once it is mounted; until then (and in a page without the root) errors
// still reach the console.
import type { ApiError } from '@/api/types'
import { localizeApiError } from './localizeApiError'

export interface ErrorNotification {
  title: string
  content: string
  duration: number
  closable: boolean
}

export type ErrorNotifier = (notification: ErrorNotification) => void

export const ERROR_NOTIFICATION_MS = 6000

let notifier: ErrorNotifier | null = null

export function setErrorNotifier(next: ErrorNotifier | null): void {
  notifier = next
}

/** Shows an error notification with the localised title and text for 6 s, closable. */
export function showApiError(error: Partial<ApiError> | string): void {
  const { title, content } = localizeApiError(error)
  const notification = { title, content, duration: ERROR_NOTIFICATION_MS, closable: true }
  if (notifier) notifier(notification)
  else console.error(`[notify] ${title}: ${content}`)
}
