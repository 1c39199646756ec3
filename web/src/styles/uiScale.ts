// UI scale and density: the two root properties every size of the page derives from, the
// design tokens built on them, and the component kit's sizes bound to those tokens.
import { computed, toValue, type MaybeRefOrGetter } from 'vue'
import type { GlobalThemeOverrides } from 'naive-ui'

export type UiDensity = 'compact' | 'comfortable' | 'spacious'

export const UI_SCALE_OPTIONS = [80, 90, 95, 100, 105, 110, 120] as const
export const DEFAULT_UI_SCALE = 100
export const DEFAULT_UI_DENSITY: UiDensity = 'comfortable'
export const UI_DENSITY_FACTORS: Readonly<Record<UiDensity, number>> = { compact: 0.8, comfortable: 1, spacious: 1.1 }

export const getUiDensityScale = (density: UiDensity): number => UI_DENSITY_FACTORS[density]

/** Puts a scale percentage (80 to 120, normalised by the settings store) on the page root. */
export function applyUiScaleToRoot(scale: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--ui-scale', String(scale / 100))
}

export function applyUiDensityToRoot(density: UiDensity, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-ui-density', density)
  root.style.setProperty('--ui-density', String(getUiDensityScale(density)))
}

type Grows = 'scale' | 'density' | 'fixed'
const SCALE = 'var(--ui-scale)'
const DENSITY = 'var(--ui-density)'

const sized = (grows: Grows, entries: Record<string, number>) =>
  Object.entries(entries).map(([name, px]) => ({ name, px, grows }))

/** Every plain design token: n px, times the scale, the density, or neither. */
export const DESIGN_TOKENS: readonly { name: string; px: number; grows: Grows }[] = [
  ...sized('scale', {
    '--app-font-size-xxs': 9,
    '--app-font-size-xs': 10,
    '--app-font-size-sm': 11,
    '--app-font-size-md': 12,
    '--app-font-size-lg': 13,
    '--app-font-size-xl': 14,
    '--app-font-size-xxl': 16,
    '--app-font-size-xxxl': 18,
    '--app-font-size-display-sm': 22,
    '--app-font-size-display-xl': 48,
    '--app-field-font-size-xs': 10,
    '--app-field-font-size-sm': 11,
    '--app-field-font-size-md': 12,
    '--app-field-font-size-lg': 13,
    '--app-field-font-size-xl': 14,
    '--app-field-icon-size': 16,
    '--app-icon-size-md': 18,
    '--app-icon-size-lg': 20,
    '--app-control-height-tiny': 22,
    '--app-control-height-small': 26,
    '--app-control-height-medium': 30,
    '--app-control-height-large': 34,
    '--app-control-padding-y-sm': 8,
    '--app-control-padding-x-sm': 8,
    '--app-control-padding-x-xl': 20,
    '--app-switch-button-height-small': 14,
    '--app-switch-button-height-medium': 18,
    '--app-switch-button-height-large': 22,
    '--app-switch-button-width-small': 14,
    '--app-switch-button-width-medium': 18,
    '--app-switch-button-width-large': 22,
    '--app-switch-button-width-pressed-small': 20,
    '--app-switch-button-width-pressed-medium': 24,
    '--app-switch-button-width-pressed-large': 28,
    '--app-switch-rail-height-small': 18,
    '--app-switch-rail-height-medium': 22,
    '--app-switch-rail-height-large': 26,
    '--app-switch-rail-width-small': 32,
    '--app-switch-rail-width-medium': 40,
    '--app-switch-rail-width-large': 48,
  }),
  ...sized('density', {
    '--app-space-xxs': 2,
    '--app-space-xs': 4,
    '--app-space-sm': 8,
    '--app-space-md': 12,
    '--app-space-lg': 16,
    '--app-space-xl': 20,
    '--app-panel-padding-y': 16,
    '--app-panel-padding-x': 20,
    '--app-section-gap': 16,
    '--app-section-margin': 12,
    '--app-card-padding': 10,
    '--app-dock-action-padding': 4,
    '--app-dock-header-action-padding-x': 8,
    '--app-dock-tab-gap': 2,
    '--app-dock-tab-padding-x': 4,
  }),
  ...sized('fixed', {
    '--app-sidebar-collapsed-width': 48,
    '--app-radius-sm': 4,
    '--app-radius-md': 6,
    '--app-radius-lg': 8,
    '--app-radius-pill': 999,
  }),
]

/** Tokens that compare two sizes. */
const DERIVED_TOKENS: Readonly<Record<string, string>> = {
  '--app-dock-header-height': `max(calc(35px * ${DENSITY}), calc(var(--app-icon-size-lg) + 2 * var(--app-dock-action-padding)))`,
  '--app-instrument-menu-height': `min(calc(420px * ${DENSITY}), 70vh)`,
}

function tokenExpression(px: number, grows: Grows): string {
  if (grows === 'fixed') return `${px}px`
  return `calc(${px}px * ${grows === 'scale' ? SCALE : DENSITY})`
}

/** A token's size in px for a given scale percentage and density. */
export function designTokenPx(name: string, scale = DEFAULT_UI_SCALE, density: UiDensity = DEFAULT_UI_DENSITY): number {
  const token = DESIGN_TOKENS.find((t) => t.name === name)
  if (!token) throw new Error(`unknown design token ${name}`)
  const factor = token.grows === 'scale' ? scale / 100 : token.grows === 'density' ? UI_DENSITY_FACTORS[density] : 1
  return token.px * factor
}

/** The root rules of the main style sheet. */
export function designTokenCss(): string {
  const lines = [`--ui-scale: 1;`, `--ui-density: 1;`]
  for (const { name, px, grows } of DESIGN_TOKENS) lines.push(`${name}: ${tokenExpression(px, grows)};`)
  for (const [name, value] of Object.entries(DERIVED_TOKENS)) lines.push(`${name}: ${value};`)
  return `:root {\n  ${lines.join('\n  ')}\n}\nbody {\n  font-size: var(--app-font-size-md);\n}\n`
}

const TOKEN_STYLE_ID = 'vk-design-tokens'

/** Adds the token rules to the document once. */
export function installDesignTokens(doc: Document = document): void {
  if (doc.getElementById(TOKEN_STYLE_ID)) return
  const style = doc.createElement('style')
  style.id = TOKEN_STYLE_ID
  style.textContent = designTokenCss()
  doc.head.appendChild(style)
}

/** Field and section spacing of forms, in whole px, for a density. */
export function densitySpacing(density: UiDensity): { fieldSpacing: number; sectionSpacing: number } {
  const factor = UI_DENSITY_FACTORS[density]
  return {
    fieldSpacing: Math.max(0, Math.round(8 * factor)),
    sectionSpacing: Math.max(0, Math.round(16 * factor)),
  }
}

export function useUiDensitySpacing(density: MaybeRefOrGetter<UiDensity>) {
  return computed(() => densitySpacing(toValue(density)))
}

const v = (token: string) => `var(${token})`
const font = (size: 'xs' | 'sm' | 'md' | 'lg' | 'xl') => v(`--app-font-size-${size}`)
const field = (size: 'xs' | 'sm' | 'md' | 'lg' | 'xl') => v(`--app-field-font-size-${size}`)
const height = (size: 'tiny' | 'small' | 'medium' | 'large') => v(`--app-control-height-${size}`)
const switchToken = (part: string, size: 'small' | 'medium' | 'large') => v(`--app-switch-${part}-${size}`)

const controlHeights = {
  heightTiny: height('tiny'),
  heightSmall: height('small'),
  heightMedium: height('medium'),
  heightLarge: height('large'),
}
const buttonFonts = {
  fontSizeTiny: font('xs'),
  fontSizeSmall: font('sm'),
  fontSizeMedium: font('md'),
  fontSizeLarge: font('lg'),
}
const fieldFonts = {
  fontSizeTiny: field('xs'),
  fontSizeSmall: field('sm'),
  fontSizeMedium: field('md'),
  fontSizeLarge: field('lg'),
}
const buttonSizes = {
  ...buttonFonts,
  ...controlHeights,
  iconSizeTiny: v('--app-icon-size-md'),
  iconSizeSmall: v('--app-icon-size-md'),
  iconSizeMedium: v('--app-icon-size-md'),
  iconSizeLarge: v('--app-icon-size-lg'),
}
const selectionSizes = {
  ...fieldFonts,
  ...controlHeights,
  arrowSize: v('--app-field-icon-size'),
  clearSize: v('--app-field-icon-size'),
}
/**
 * A token in px at the page's scale, for a size the kit computes with as a number rather
 * than handing it to CSS: read from a CSS variable it comes out as no number, and a select
 * menu then sizes its list of choices to nothing, an empty pop-up.
 */
const px = (token: string, scale: number) => `${designTokenPx(token, scale)}px`

const selectMenuSizes = (scale: number) => {
  const optionHeight = (size: 'tiny' | 'small' | 'medium' | 'large') => px(`--app-control-height-${size}`, scale)
  return {
    optionFontSizeTiny: field('xs'),
    optionFontSizeSmall: field('sm'),
    optionFontSizeMedium: field('md'),
    optionFontSizeLarge: field('lg'),
    optionFontSizeHuge: field('xl'),
    optionHeightTiny: optionHeight('tiny'),
    optionHeightSmall: optionHeight('small'),
    optionHeightMedium: optionHeight('medium'),
    optionHeightLarge: optionHeight('large'),
    optionHeightHuge: optionHeight('large'),
    loadingSize: v('--app-field-icon-size'),
  }
}

/**
 * The component kit's sizes at a UI scale (a percentage), bound to the design tokens where
 * the kit hands them to CSS; handed to the kit's config provider.
 */
export const uiScaleThemeOverrides = (scale: number = DEFAULT_UI_SCALE): GlobalThemeOverrides => ({
  common: {
    fontSizeMini: font('xs'),
    fontSizeTiny: font('xs'),
    fontSizeSmall: font('sm'),
    fontSizeMedium: font('md'),
    fontSizeLarge: font('lg'),
    fontSizeHuge: font('xl'),
    ...controlHeights,
  },
  Button: buttonSizes,
  Tag: {
    ...buttonFonts,
    ...controlHeights,
    closeIconSizeTiny: v('--app-icon-size-md'),
    closeIconSizeSmall: v('--app-icon-size-md'),
    closeIconSizeMedium: v('--app-icon-size-md'),
    closeIconSizeLarge: v('--app-icon-size-lg'),
  },
  Input: { ...fieldFonts, ...controlHeights },
  InputNumber: { peers: { Input: { ...fieldFonts, ...controlHeights }, Button: buttonSizes } },
  InternalSelection: selectionSizes,
  InternalSelectMenu: selectMenuSizes(scale),
  Select: { peers: { InternalSelection: selectionSizes, InternalSelectMenu: selectMenuSizes(scale) } },
  Dropdown: {
    fontSizeSmall: field('sm'),
    fontSizeMedium: field('md'),
    fontSizeLarge: field('lg'),
    fontSizeHuge: field('xl'),
    optionHeightSmall: height('small'),
    optionHeightMedium: height('medium'),
    optionHeightLarge: height('large'),
    optionHeightHuge: height('large'),
    optionIconSizeSmall: v('--app-field-icon-size'),
    optionIconSizeMedium: v('--app-field-icon-size'),
    optionIconSizeLarge: v('--app-field-icon-size'),
    optionIconSizeHuge: v('--app-field-icon-size'),
  },
  Menu: { fontSize: field('md') },
  Form: {
    labelFontSizeTopSmall: font('sm'),
    labelFontSizeTopMedium: font('md'),
    labelFontSizeTopLarge: font('lg'),
    labelFontSizeLeftSmall: font('sm'),
    labelFontSizeLeftMedium: font('md'),
    labelFontSizeLeftLarge: font('lg'),
    labelHeightSmall: height('tiny'),
    labelHeightMedium: height('small'),
    labelHeightLarge: height('medium'),
    feedbackFontSizeSmall: font('sm'),
    feedbackFontSizeMedium: font('md'),
    feedbackFontSizeLarge: font('lg'),
    feedbackHeightSmall: height('tiny'),
    feedbackHeightMedium: height('tiny'),
    feedbackHeightLarge: height('small'),
  },
  Checkbox: { fontSizeSmall: font('sm'), fontSizeMedium: font('md'), fontSizeLarge: font('lg') },
  Tabs: { tabFontSizeSmall: font('md'), tabFontSizeMedium: font('lg'), tabFontSizeLarge: font('xl') },
  Card: {
    fontSizeSmall: font('md'),
    fontSizeMedium: font('md'),
    fontSizeLarge: font('lg'),
    fontSizeHuge: font('lg'),
    titleFontSizeSmall: font('xl'),
    titleFontSizeMedium: v('--app-font-size-xxl'),
    titleFontSizeLarge: v('--app-font-size-xxl'),
    titleFontSizeHuge: v('--app-font-size-xxxl'),
  },
  Dialog: { fontSize: font('md'), titleFontSize: v('--app-font-size-xxl'), iconSize: v('--app-icon-size-lg') },
  Notification: { fontSize: font('md'), titleFontSize: font('xl') },
  Alert: { fontSize: font('md'), titleFontSize: font('xl') },
  Tooltip: { fontSize: font('sm') },
  Tree: { fontSize: field('md') },
  DatePicker: {
    itemFontSize: field('md'),
    calendarDaysFontSize: field('md'),
    calendarTitleFontSize: field('md'),
    peers: { Input: { ...fieldFonts, ...controlHeights } },
  },
  Switch: {
    buttonHeightSmall: switchToken('button-height', 'small'),
    buttonHeightMedium: switchToken('button-height', 'medium'),
    buttonHeightLarge: switchToken('button-height', 'large'),
    buttonWidthSmall: switchToken('button-width', 'small'),
    buttonWidthMedium: switchToken('button-width', 'medium'),
    buttonWidthLarge: switchToken('button-width', 'large'),
    buttonWidthPressedSmall: switchToken('button-width-pressed', 'small'),
    buttonWidthPressedMedium: switchToken('button-width-pressed', 'medium'),
    buttonWidthPressedLarge: switchToken('button-width-pressed', 'large'),
    railHeightSmall: switchToken('rail-height', 'small'),
    railHeightMedium: switchToken('rail-height', 'medium'),
    railHeightLarge: switchToken('rail-height', 'large'),
    railWidthSmall: switchToken('rail-width', 'small'),
    railWidthMedium: switchToken('rail-width', 'medium'),
    railWidthLarge: switchToken('rail-width', 'large'),
  },
  TreeSelect: {
    menuHeight: '480px',
    peers: { Tree: { fontSize: field('md') }, InternalSelection: selectionSizes },
  },
})
