// The page's colours and type by theme and language: the component kit's overrides (scale,
// readable placeholders, the font stack), the document's language, and the theme colours
// that plain style sheets use as root properties.
import { watchEffect } from 'vue'
import { darkTheme, lightTheme, useThemeVars, type GlobalThemeOverrides } from 'naive-ui'
import type { Language } from '@/i18n'
import { DEFAULT_UI_SCALE, uiScaleThemeOverrides } from './uiScale'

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

/** Disabled controls' words: plainly fainter than enabled ones', still at 4.5:1 (the kit's reach 2:1). */
const DISABLED_TEXT_COLOUR = { light: 'rgb(107, 111, 117)', dark: 'rgba(255, 255, 255, 0.56)' } as const

type Tone = 'primary' | 'success' | 'warning' | 'error'
/** A tone's four shades as the kit names them; the supplementary shade is the hover one. */
const tone = (name: Tone, base: string, hover: string, pressed: string) => ({
  [`${name}Color`]: base,
  [`${name}ColorHover`]: hover,
  [`${name}ColorPressed`]: pressed,
  [`${name}ColorSuppl`]: hover,
})

/**
 * The light theme's green (primary and success alike) and amber, darkened so that white text
 * on their buttons and their own text on a tag reach 4.5:1 (the kit's green gives 3.4:1, its
 * amber 2:1); the dark theme's buttons carry dark text already.
 */
const LIGHT_TONES = {
  ...tone('primary', '#0c7a43', '#0f8a4c', '#096636'),
  ...tone('success', '#0c7a43', '#0f8a4c', '#096636'),
  ...tone('warning', '#935400', '#a35e00', '#7a4600'),
}

/** The component kit's overrides: the sizes at the UI scale plus this theme's colours and this language's fonts. */
export function appThemeOverrides(dark: boolean, language: Language, scale: number = DEFAULT_UI_SCALE): GlobalThemeOverrides {
  const sizes = uiScaleThemeOverrides(scale)
  return {
    ...sizes,
    common: {
      ...sizes.common,
      fontFamily: fontStackFor(language),
      placeholderColor: PLACEHOLDER_COLOUR[dark ? 'dark' : 'light'],
      textColorDisabled: DISABLED_TEXT_COLOUR[dark ? 'dark' : 'light'],
      ...(dark ? {} : LIGHT_TONES),
    },
    // An empty state's note is a message to read, not a disabled control: the kit's disabled
    // grey gives it under 2:1 in the light theme.
    Empty: { textColor: (dark ? darkTheme : lightTheme).common.textColor2 },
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
      '--app-disabled-text-color': vars.value.textColorDisabled,
      '--app-body-color': vars.value.bodyColor,
    }
    for (const [name, value] of Object.entries(colours)) root.style.setProperty(name, value)
  })
}
