import { describe, expect, it } from 'vitest'
import {
  applyUiDensityToRoot,
  applyUiScaleToRoot,
  densitySpacing,
  designTokenCss,
  designTokenPx,
  installDesignTokens,
  uiScaleThemeOverrides,
  type UiDensity,
} from '@/styles/uiScale'

describe('design tokens', () => {
  it.each([
    ['--app-control-height-medium', 120, 'spacious', 36],
    ['--app-space-sm', 120, 'spacious', 8.8],
    ['--app-font-size-md', 95, 'compact', 11.4],
    ['--app-font-size-display-xl', 80, 'comfortable', 38.4],
    ['--app-switch-rail-width-large', 110, 'compact', 52.8],
    ['--app-panel-padding-x', 80, 'compact', 16],
    ['--app-card-padding', 100, 'spacious', 11],
    ['--app-radius-pill', 120, 'spacious', 999],
    ['--app-sidebar-collapsed-width', 80, 'compact', 48],
  ] as [string, number, UiDensity, number][])('%s at scale %i and %s is %f px', (name, scale, density, px) => {
    expect(designTokenPx(name, scale, density)).toBeCloseTo(px, 10)
  })

  it('writes scaled, dense and fixed tokens as CSS that follows the root properties', () => {
    const css = designTokenCss()
    expect(css).toContain('--ui-scale: 1;')
    expect(css).toContain('--ui-density: 1;')
    expect(css).toContain('--app-control-height-medium: calc(30px * var(--ui-scale));')
    expect(css).toContain('--app-space-sm: calc(8px * var(--ui-density));')
    expect(css).toContain('--app-radius-md: 6px;')
    expect(css).toContain('--app-instrument-menu-height: min(calc(420px * var(--ui-density)), 70vh);')
    expect(css).toMatch(/body \{\s*font-size: var\(--app-font-size-md\);/)
  })

  it('installs the token rules once', () => {
    installDesignTokens()
    installDesignTokens()
    expect(document.querySelectorAll('style#vk-design-tokens')).toHaveLength(1)
  })
})

describe('root properties', () => {
  it('puts the scale factor and the density name and factor on the root', () => {
    const root = document.createElement('div')
    applyUiScaleToRoot(95, root)
    applyUiDensityToRoot('compact', root)
    expect(root.style.getPropertyValue('--ui-scale')).toBe('0.95')
    expect(root.getAttribute('data-ui-density')).toBe('compact')
    expect(root.style.getPropertyValue('--ui-density')).toBe('0.8')
  })
})

it.each([
  ['compact', 6, 13],
  ['comfortable', 8, 16],
  ['spacious', 9, 18],
] as [UiDensity, number, number][])('%s forms space fields %i px and sections %i px apart', (density, field, section) => {
  expect(densitySpacing(density)).toEqual({ fieldSpacing: field, sectionSpacing: section })
})

it('binds the kit sizes to the tokens, in px at the scale where the kit counts with them', () => {
  const sizes = uiScaleThemeOverrides()
  expect(sizes.common?.fontSizeMini).toBe('var(--app-font-size-xs)')
  expect(sizes.Button?.iconSizeLarge).toBe('var(--app-icon-size-lg)')
  expect(sizes.Input?.fontSizeTiny).toBe('var(--app-field-font-size-xs)')
  expect(sizes.Switch?.railWidthSmall).toBe('var(--app-switch-rail-width-small)')
  expect(sizes.TreeSelect?.menuHeight).toBe('480px')
  // A select menu sizes its list of choices from the option height as a number.
  expect(sizes.InternalSelectMenu?.optionHeightHuge).toBe('34px')
  expect(sizes.InternalSelectMenu?.optionFontSizeTiny).toBe('var(--app-field-font-size-xs)')
  expect(uiScaleThemeOverrides(120).Select?.peers?.InternalSelectMenu?.optionHeightMedium).toBe('36px')
  expect(uiScaleThemeOverrides(80).InternalSelectMenu?.optionHeightTiny).toBe('17.6px')
})
