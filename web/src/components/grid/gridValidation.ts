// Marking the invalid cells of editable grids (strategy-contract and spreader forms).
import type { CellClassParams, CellClassRules } from 'ag-grid-community'
import './gridValidation.css'

export const GRID_INVALID_CELL_CLASS = 'grid-cell-invalid'
export const GRID_VALIDATION_REQUIRED_MESSAGE_KEY = 'spreader.form.validation.requiredField'
export const GRID_VALIDATION_SUBMIT_WARNING_KEY = 'spreader.form.validation.resolveHighlightedCells'

/** A row that failed validation names the fields that failed. */
export interface GridValidationRow {
  invalid_fields?: string[]
}

/** Only an absent value or the empty text is empty; spaces are a value. */
export function isGridEmptyCellValue(value: unknown): boolean {
  return value === null || value === undefined || value === ''
}

/** A cell-editor validator that rejects an empty value with the message. */
export function requiredGridCellValidation(message: string) {
  return ({ value }: { value: unknown }): string[] | null => (isGridEmptyCellValue(value) ? [message] : null)
}

export function gridInvalidCellClassRules<Row extends GridValidationRow>(
  field: string,
  extraTest?: (params: CellClassParams<Row>) => boolean,
): CellClassRules<Row> {
  return {
    [GRID_INVALID_CELL_CLASS]: (params) => !!params.data?.invalid_fields?.includes(field) || !!extraTest?.(params),
  }
}

export function setGridInvalidField(invalid: Map<number, Set<string>>, rowIndex: number, field: string, isInvalid: boolean): void {
  const fields = invalid.get(rowIndex)
  if (isInvalid) {
    if (fields) fields.add(field)
    else invalid.set(rowIndex, new Set([field]))
    return
  }
  fields?.delete(field)
  if (fields?.size === 0) invalid.delete(rowIndex)
}

export function clearGridInvalidFields(invalid: Map<number, Set<string>>): void {
  invalid.clear()
}
