// What every table looks like and says: theme, locale texts and default header tooltips.
import { themeQuartz, type ColDef, type ColGroupDef } from 'ag-grid-community'
import { AG_GRID_LOCALE_CN, AG_GRID_LOCALE_EN } from '@ag-grid-community/locale'

/**
 * Text and rows follow the page's UI scale and density like every other control: the page
 * font at its body size, dense rows (a trading screen wants many), padding by density.
 */
const SCALED = 'var(--ui-scale, 1)'
const DENSE = 'var(--ui-density, 1)'

/** The grids' colours follow the page's theme: light, or dark once `applyGridColourScheme(true)`. */
export const baseGridTheme = themeQuartz.withParams({
  borderRadius: 0,
  wrapperBorderRadius: 0,
  oddRowBackgroundColor: { ref: 'foregroundColor', mix: 0.05, onto: 'backgroundColor' },
  rowBorder: true,
  columnBorder: true,
  headerRowBorder: true,
  borderWidth: 1,
  fontFamily: 'inherit',
  fontSize: 'var(--app-font-size-md, 12px)',
  headerFontSize: 'var(--app-font-size-md, 12px)',
  iconSize: 'var(--app-font-size-xl, 14px)',
  rowHeight: `calc(24px * ${SCALED} * ${DENSE})`,
  headerHeight: `calc(28px * ${SCALED} * ${DENSE})`,
  cellHorizontalPadding: `calc(8px * ${DENSE})`,
  spacing: `calc(4px * ${DENSE})`,
})

/** Puts every grid of the page in the theme's colour scheme (the grid kit reads it off the root). */
export function applyGridColourScheme(dark: boolean, root: HTMLElement = document.documentElement): void {
  root.dataset.agThemeMode = dark ? 'dark' : 'light'
}

export function gridLocaleText(language: string): Record<string, string> {
  return language.toLowerCase().startsWith('zh') ? AG_GRID_LOCALE_CN : AG_GRID_LOCALE_EN
}

type AnyColDef = ColDef | ColGroupDef

const leafColumns = (defs: readonly AnyColDef[]): ColDef[] =>
  defs.flatMap((def) => ('children' in def ? leafColumns(def.children) : [def as ColDef]))

/** Gives the first leaf column the drag handle, unless a screen placed one itself. */
export function withDragHandle<T extends AnyColDef>(defs: readonly T[]): T[] {
  if (leafColumns(defs).some((col) => col.rowDrag)) return [...defs]
  let placed = false
  const place = <D extends AnyColDef>(list: readonly D[]): D[] =>
    list.map((def) => {
      if (placed) return def
      if ('children' in def) return { ...def, children: place(def.children) }
      placed = true
      return { ...def, rowDrag: true }
    })
  return place(defs)
}

/** Leaf columns without a tooltip show their header name, or else their field. */
export function withHeaderTooltips<T extends AnyColDef>(defs: readonly T[]): T[] {
  return defs.map((def) => {
    if ('children' in def) return { ...def, children: withHeaderTooltips(def.children) }
    const col = def as ColDef
    if (col.headerTooltip !== undefined) return def
    const tooltip = col.headerName ?? col.field
    return tooltip === undefined ? def : { ...def, headerTooltip: tooltip }
  })
}
