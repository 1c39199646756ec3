// What every table looks like and says: theme, locale texts and default header tooltips.
import { colorSchemeDark, themeQuartz, type ColDef, type ColGroupDef } from 'ag-grid-community'
import { AG_GRID_LOCALE_CN, AG_GRID_LOCALE_EN } from '@ag-grid-community/locale'

export const baseGridTheme = themeQuartz.withPart(colorSchemeDark).withParams({
  borderRadius: 0,
  wrapperBorderRadius: 0,
  oddRowBackgroundColor: { ref: 'foregroundColor', mix: 0.05, onto: 'backgroundColor' },
  rowBorder: true,
  columnBorder: true,
  headerRowBorder: true,
  borderWidth: 1,
})

export function gridLocaleText(language: string): Record<string, string> {
  return language.toLowerCase().startsWith('zh') ? AG_GRID_LOCALE_CN : AG_GRID_LOCALE_EN
}

type AnyColDef = ColDef | ColGroupDef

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
