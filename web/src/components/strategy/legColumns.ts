// The leg tables' columns: the read-only legs of the current contract, and the form's
// editable legs with their editors, checks and greyed mode-restricted cells.
import type { ColDef, ValueFormatterParams, ValueSetterParams } from 'ag-grid-community'
import type { Contract, StrategyLegContract } from '@/shared/events.generated'
import { t } from '@/i18n'
import { gridInvalidCellClassRules } from '@/components/grid/gridValidation'
import {
  applyContractChoice,
  applyProductChoice,
  disabledValueOf,
  fieldApplies,
  isModeRestricted,
  LEG_FIELD_LABEL_KEYS,
  legCellError,
  legContractId,
  legProductKey,
  parseLegNumber,
  parseMinMove,
  DISABLED_NUMBER,
  normaliseActiveRegion,
  resetDisallowedFields,
  type StrategyLegDraft,
} from './strategyLegs'
import { legModeKind, optionLabel, type StrategyLegOptions } from './strategyOptions'
import { contractChoices, optionChoices, productChoices, type LegChoice } from './legChoices'
import type { LegSelectEditorParams } from './StrategyLegSelectCellEditor.vue'
import type { DisabledOrValueEditorParams } from './StrategyDisabledOrValueCellEditor.vue'

type LegLike = Pick<StrategyLegContract, 'mode'> & Record<string, unknown>

const CHOICE_LISTS = { side: 'side', mode: 'mode', hedge_flag: 'hedgeFlag' } as const

/** What a leg's cell reads as: option labels for the choices, "Disabled" (Min Move: "1") where the mode does not allow a value. */
export function legCellText(leg: LegLike, field: string, options: StrategyLegOptions): string {
  const value = leg[field]
  if (field in CHOICE_LISTS) {
    const list = CHOICE_LISTS[field as keyof typeof CHOICE_LISTS]
    return optionLabel(options[list], value as number | null, field === 'side' ? 'side' : undefined)
  }
  if (isModeRestricted(field)) {
    const applies = fieldApplies(field, legModeKind(leg.mode, options.mode))
    if (field === 'min_move') return applies ? String(value ?? '') : '1'
    if (!applies || value === DISABLED_NUMBER || value === String(DISABLED_NUMBER)) return t('spreader.form.options.disabled')
  }
  return value === null || value === undefined ? '' : String(value)
}

const header = (field: string) => t(LEG_FIELD_LABEL_KEYS[field] ?? field)

/** The read-only legs of a stored contract. */
export function legDetailColumns(options: StrategyLegOptions): ColDef<StrategyLegContract & { id: string }>[] {
  const text = (field: string, width: number, labelKey?: string): ColDef<StrategyLegContract & { id: string }> => ({
    colId: field,
    headerName: labelKey ? t(labelKey) : header(field),
    width,
    valueGetter: ({ data }) => (data ? legCellText(data as unknown as LegLike, field, options) : ''),
  })
  return [
    { colId: 'leg_id', headerName: header('leg_id'), width: 80, valueGetter: ({ node }) => (node?.rowIndex ?? 0) + 1 },
    text('exchange_name', 110, 'spreader.exchange'),
    text('contract_name', 180, 'spreader.contract'),
    text('contract_date', 120, 'spreader.date'),
    text('side', 90),
    text('lots_multiplier', 130),
    text('support_multiplier', 150),
    text('mode', 90),
    text('safe_depth', 110),
    text('active_region', 130),
    text('min_move', 110),
    text('tolerance', 110),
    text('time_al', 100),
    text('stop_al', 100),
    text('hedge_flag', 120),
  ]
}

export interface LegFormContext {
  options: () => StrategyLegOptions
  productKeys: () => Iterable<string>
  contractsByProduct: () => ReadonlyMap<string, readonly Contract[]>
  /** A product was chosen: its contracts should be loaded. */
  onProductChosen: (key: string) => void
}

type Draft = StrategyLegDraft
const applies = (leg: Draft, field: string, options: StrategyLegOptions) => fieldApplies(field, legModeKind(leg.mode, options.mode))

/** How typed or chosen input lands in a leg; a field the mode does not allow takes its disabled value. */
function setLegValue(leg: Draft, field: string, input: unknown, context: LegFormContext): void {
  const options = context.options()
  const record = leg as unknown as Record<string, unknown>
  if (isModeRestricted(field) && !applies(leg, field, options)) {
    record[field] = disabledValueOf(field)
    return
  }
  switch (field) {
    case 'product': {
      applyProductChoice(leg, input === null || input === undefined ? '' : String(input))
      if (leg.contract_name) context.onProductChosen(legProductKey(leg))
      return
    }
    case 'contract':
      return applyContractChoice(leg, input === null || input === undefined ? '' : String(input))
    case 'mode':
      leg.mode = parseLegNumber(input)
      resetDisallowedFields(leg, options.mode)
      return
    case 'min_move':
      leg.min_move = parseMinMove(input)
      return
    case 'active_region':
      leg.active_region = normaliseActiveRegion(input)
      return
    default:
      record[field] = parseLegNumber(input)
  }
}

const choiceEditor = (choices: (leg: Draft) => LegChoice[], field: string, context: LegFormContext): Partial<ColDef<Draft>> => ({
  cellEditor: 'StrategyLegSelectCellEditor',
  cellEditorPopup: true,
  cellEditorParams: {
    choices: (row: unknown) => choices(row as Draft),
    message: (row: unknown) => legCellError(row as Draft, field, context.options().mode),
  } satisfies LegSelectEditorParams,
})

const disabledOrValueEditor = (field: string, context: LegFormContext): Partial<ColDef<Draft>> => ({
  cellEditor: 'StrategyDisabledOrValueCellEditor',
  cellEditorPopup: true,
  cellEditorParams: {
    text: field === 'active_region',
    message: (row: unknown, value: unknown) => legCellError({ ...(row as Draft), [field]: value }, field, context.options().mode),
  } satisfies DisabledOrValueEditorParams,
})

/** The form's editable leg columns. */
export function legFormColumns(context: LegFormContext): ColDef<Draft>[] {
  const column = (field: string, width: number, extra: Partial<ColDef<Draft>> = {}): ColDef<Draft> => ({
    colId: field,
    headerName: header(field),
    width,
    editable: ({ data }) => !!data && applies(data, field, context.options()),
    valueGetter: ({ data }) => (data ? (data as unknown as Record<string, unknown>)[field] : null),
    valueFormatter: ({ data }: ValueFormatterParams<Draft>) => (data ? legCellText(data as unknown as LegLike, field, context.options()) : ''),
    valueSetter: ({ data, newValue }: ValueSetterParams<Draft>) => {
      setLegValue(data, field, newValue, context)
      return true
    },
    cellClassRules: {
      ...gridInvalidCellClassRules<Draft>(field),
      'leg-cell-disabled': ({ data }) => !!data && !applies(data, field, context.options()),
    },
    tooltipValueGetter: ({ data }) => (data?.invalid_fields?.includes(field) ? legCellError(data, field, context.options().mode) : null),
    ...extra,
  })
  const options = () => context.options()
  return [
    { colId: 'leg_id', headerName: header('leg_id'), width: 70, editable: false, valueGetter: ({ node }) => (node?.rowIndex ?? 0) + 1 },
    column('product', 190, {
      valueGetter: ({ data }) => (data ? legProductKey(data) : ''),
      valueFormatter: undefined,
      ...choiceEditor(() => productChoices(context.productKeys()), 'product', context),
    }),
    column('contract', 260, {
      valueGetter: ({ data }) => (data ? legContractId(data) : ''),
      valueFormatter: undefined,
      ...choiceEditor((leg) => contractChoices(leg, context.contractsByProduct()), 'contract', context),
    }),
    column('side', 88, choiceEditor(() => optionChoices(options().side), 'side', context)),
    column('lots_multiplier', 105),
    column('support_multiplier', 118),
    column('mode', 102, choiceEditor(() => modeChoices(options()), 'mode', context)),
    column('safe_depth', 98, disabledOrValueEditor('safe_depth', context)),
    column('tolerance', 96, disabledOrValueEditor('tolerance', context)),
    column('time_al', 92, disabledOrValueEditor('time_al', context)),
    column('stop_al', 92, disabledOrValueEditor('stop_al', context)),
    column('active_region', 116, disabledOrValueEditor('active_region', context)),
    column('min_move', 96),
    column('hedge_flag', 105, choiceEditor(() => optionChoices(options().hedgeFlag), 'hedge_flag', context)),
  ]
}

/** The mode choices; without mode options, 0 and 1. */
const modeChoices = (options: StrategyLegOptions): LegChoice[] =>
  options.mode.length ? optionChoices(options.mode) : [0, 1].map((value) => ({ value, label: String(value) }))
