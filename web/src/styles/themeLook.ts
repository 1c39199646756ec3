// The page's colours and type by theme and language: the component kit's overrides (scale,
// readable placeholders, the font stack), the document's language, and the theme colours
// that plain style sheets use as root properties.
import { watchEffect } from 'vue'
import { useThemeVars, type GlobalThemeOverrides } from 'naive-ui'
import type { Language } from '@/i18n'
import { uiScaleThemeOverrides } from './uiScale'

const LATIN_FONTS = 'v-sans, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", "Noto Sans", sans-serif'
const SIMPLIFIED_CHINESE_FONTS = '"Noto Sans CJK SC", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei"'

/**
 * Chinese text picks simplified-Chinese glyph forms first; in English the Latin faces come
 * first and Chinese names (a user name, an instrument) still find simplified forms.
 */
export const fontStackFor = (language: Language): string =>
  language === 'zh' ? `${SIMPLIFIED_CHINESE_FONTS}, ${LATIN_FONTS}` : `${LATIN_FONTS}, ${SIMPLIFIED_CHINESE_FONTS}`

/** The document language tag, which also steers the browser's own glyph choice. */
export const documentLanguageTag = (language: Language): string => (language === 'zh' ? 'zh-CN' : 'en')

export function applyDocumentLanguage(language: Language, root: HTMLElement = document.documentElement): void {
  root.lang = documentLanguageTag(language)
  root.style.setProperty('--app-font-family', fontStackFor(language))
}

/** Placeholders that reach 4.5:1 against the input background of each theme. */
const PLACEHOLDER_COLOUR = { light: 'rgb(112, 112, 112)', dark: 'rgba(255, 255, 255, 0.56)' } as const

/**
 * The light theme's green, darkened so that white text on a primary button reaches 4.5:1
 * (the kit's own green gives 3.4:1); the dark theme's buttons carry dark text already.
 */
const LIGHT_PRIMARY = {
  primaryColor: '#0c7a43',
  primaryColorHover: '#0f8a4c',
  primaryColorPressed: '#096636',
  primaryColorSuppl: '#0f8a4c',
} as const

/** The component kit's overrides: the scaled sizes plus this theme's colours and this language's fonts. */
export function appThemeOverrides(dark: boolean, language: Language): GlobalThemeOverrides {
  return {
    ...uiScaleThemeOverrides,
    common: {
      ...uiScaleThemeOverrides.common,
      fontFamily: fontStackFor(language),
      placeholderColor: PLACEHOLDER_COLOUR[dark ? 'dark' : 'light'],
      ...(dark ? {} : LIGHT_PRIMARY),
    },
  }
}

/**
 * Publishes the active theme's colours on the page root, for style sheets outside the
 * component kit (form errors, focus rings, our own menus). Call inside the kit's provider.
 */
export function useThemeRootColours(root: HTMLElement = document.documentElement): void {
  const vars = useThemeVars()
  watchEffect(() => {
    const colours: Record<string, string> = {
      '--app-error-color': vars.value.errorColor,
      '--app-success-color': vars.value.successColor,
      '--app-warning-color': vars.value.warningColor,
      '--app-muted-text-color': vars.value.textColor3,
      '--app-primary-color': vars.value.primaryColor,
      '--app-popover-color': vars.value.popoverColor,
      '--app-border-color': vars.value.borderColor,
      '--app-hover-color': vars.value.hoverColor,
      '--app-text-color': vars.value.textColor2,
      '--app-body-color': vars.value.bodyColor,
    }
    for (const [name, value] of Object.entries(colours)) root.style.setProperty(name, value)
  })
}
