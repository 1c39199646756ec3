import { currentLanguage, hasKey, t } from '@/i18n'
import type { ApiError } from '@/api/types'

export interface LocalizedApiError {
  title: string
  content: string
}

const normaliseCode = (code: unknown) => (typeof code === 'string' ? code.trim().toUpperCase() : '')

function fieldValues(error: Partial<ApiError>): Record<string, string> {
  const values: Record<string, string> = {}
  for (const field of Array.isArray(error.errorFields) ? error.errorFields : []) {
    if (field && typeof field.key === 'string') values[field.key] = field.value
  }
  return values
}

function message(error: Partial<ApiError>, lookupName: string, values: Record<string, string>): string {
  const fallback = typeof error.errorMsg === 'string' ? error.errorMsg : ''
  // The desktop program drops the key when it replaced the message: show its message then.
  if (error.errorKey === null || error.errorKey === undefined) return fallback
  const key = `errors.codes.${lookupName}.message`
  return hasKey(key) ? t(key, values) : fallback
}

function action(error: Partial<ApiError>): string | null {
  const raw = typeof error.errorAction === 'string' ? error.errorAction.trim() : ''
  if (!raw) return null
  const key = `errors.actions.${raw.toUpperCase()}`
  return hasKey(key) ? t(key) : raw
}

/** A failure as an error record: the bridge also rejects with a plain text, which becomes its message. */
function asApiError(failure: unknown): Partial<ApiError> {
  if (typeof failure === 'string') return { errorMsg: failure }
  return failure && typeof failure === 'object' ? (failure as Partial<ApiError>) : {}
}

/**
 * Turns an error (or a plain-text failure) into a title and a text in the active language;
 * never fails, and never leaves the text empty.
 */
export function localizeApiError(error: Partial<ApiError> | string | null | undefined): LocalizedApiError {
  const source = asApiError(error)
  const code = normaliseCode(source.errorCode)
  const trimmedKey = typeof source.errorKey === 'string' ? source.errorKey.trim() : ''
  const lookupName = trimmedKey || code
  const values = fieldValues(source)

  const titleKey = `errors.codes.${lookupName}.title`
  const title = hasKey(titleKey) ? t(titleKey, values) : t('errors.titleWithCode', { code: code || 'UNKNOWN' })

  const found = message(source, lookupName, values)
  const text = found.trim() ? found : t('errors.generic')
  const actionText = action(source)
  if (!actionText) return { title, content: text }
  const content = currentLanguage().toLowerCase().startsWith('zh') ? `${text}（${actionText}）` : `${text} (${actionText})`
  return { title, content }
}
