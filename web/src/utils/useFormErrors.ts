// Per-field error texts of a form, with required-field checks.
import { reactive, watch, type WatchSource } from 'vue'
import { t } from '@/i18n'

export interface RequiredField {
  key: string
  label: string
  value: unknown
}

const isBlankText = (value: unknown) => typeof value === 'string' && value.trim() === ''
const isEmptyList = (value: unknown) => Array.isArray(value) && value.length === 0

/** For the required check an unticked box is missing too. */
const isMissing = (value: unknown) => value === null || value === undefined || value === false || isBlankText(value) || isEmptyList(value)
/** Filling a field in clears its error; here a box set to false counts as filled in. */
const isPresent = (value: unknown) => value !== null && value !== undefined && !isBlankText(value) && !isEmptyList(value)

export const feedbackStyle = { fontSize: '10px', lineHeight: 1.2 } as const

export function useFormErrors() {
  const errors = reactive<Record<string, string | null>>({})

  const setError = (key: string, message: string | null) => {
    errors[key] = message
  }
  const clearError = (key: string) => setError(key, null)

  return {
    errors,
    setError,
    clearError,
    clearAll() {
      for (const key of Object.keys(errors)) errors[key] = null
    },
    getError: (key: string): string | null => errors[key] ?? null,
    validateRequired(fields: RequiredField[]): boolean {
      let valid = true
      for (const { key, label, value } of fields) {
        if (isMissing(value)) {
          setError(key, t('common.fieldRequired', { field: label }))
          valid = false
        } else {
          clearError(key)
        }
      }
      return valid
    },
    hasErrors: () => Object.values(errors).some((message) => !!message),
    watchField(key: string, value: WatchSource<unknown>) {
      return watch(value, (next) => {
        if (isPresent(next)) clearError(key)
      })
    },
    feedbackStyle,
  }
}
