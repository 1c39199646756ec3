import { createI18n } from 'vue-i18n'
import en from '../../locales/en.json'
import zh from '../../locales/zh.json'

export type Language = 'en' | 'zh'

/** The page's one catalogue instance; "en" is both the starting and the fallback language. */
export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messages: { en, zh },
  missingWarn: false,
  fallbackWarn: false,
})

export const t = (key: string, values?: Record<string, unknown>): string =>
  values ? i18n.global.t(key, values) : i18n.global.t(key)

/** Whether the active language holds `key` (no fallback). */
export const hasKey = (key: string): boolean => i18n.global.te(key, i18n.global.locale.value)

export const currentLanguage = (): string => i18n.global.locale.value

export function setCatalogueLanguage(lang: Language): void {
  i18n.global.locale.value = lang
}
