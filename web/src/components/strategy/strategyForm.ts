// The strategy contract form's content, its submit checks and the wire record it becomes.
import type { StrategyContract } from '@/shared/events.generated'
import { t } from '@/i18n'
import { legDraftFrom, legErrors, newLegDraft, toWireLeg, type StrategyLegDraft } from './strategyLegs'
import type { StrategyLegOptions, StrategyOption } from './strategyOptions'

export interface StrategyContractDraft {
  contract_name: string
  contract_date: string
  price_formula: string
  tick_size: number | null
  min_active_vol: number | null
  max_vol: string
  leg_contracts: StrategyLegDraft[]
}

/** The main fields' keys and the catalogue keys of their labels. */
export const MAIN_FIELD_LABEL_KEYS = {
  contract_name: 'spreader.name',
  contract_date: 'spreader.date',
  price_formula: 'spreader.formula',
  tick_size: 'spreader.tick',
  min_active_vol: 'spreader.minActiveVol',
  max_vol: 'spreader.maxVol',
} as const
export type MainField = keyof typeof MAIN_FIELD_LABEL_KEYS

const REQUIRED_TEXT_FIELDS = ['contract_name', 'contract_date', 'price_formula', 'max_vol'] as const

/** The form's starting content: the edited contract, or empty texts, no tick, Min Active Vol 1 and one new leg. */
export function initialDraft(contract: StrategyContract | null | undefined, options: StrategyLegOptions): StrategyContractDraft {
  if (!contract) {
    return {
      contract_name: '',
      contract_date: '',
      price_formula: '',
      tick_size: null,
      min_active_vol: 1,
      max_vol: '',
      leg_contracts: [newLegDraft(options)],
    }
  }
  return {
    contract_name: contract.contract_name,
    contract_date: contract.contract_date,
    price_formula: contract.price_formula,
    tick_size: contract.tick_size,
    min_active_vol: contract.min_active_vol,
    max_vol: contract.max_vol,
    leg_contracts: (contract.leg_contracts ?? []).map(legDraftFrom),
  }
}

const label = (field: MainField) => t(MAIN_FIELD_LABEL_KEYS[field])
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

/** The message of one main field, or null; the required texts use the forms' shared wording. */
export function mainFieldError(draft: StrategyContractDraft, field: MainField): string | null {
  switch (field) {
    case 'tick_size':
      return isNumber(draft.tick_size) && draft.tick_size > 0 ? null : t('spreader.form.validation.positiveNumber', { field: label(field) })
    case 'min_active_vol': {
      const value = draft.min_active_vol
      if (!isNumber(value) || value < 1) return t('spreader.form.validation.minimumNumber', { field: label(field), min: 1 })
      return Number.isInteger(value) ? null : t('spreader.form.validation.integerField', { field: label(field) })
    }
    default:
      return String(draft[field] ?? '').trim() === '' ? t('common.fieldRequired', { field: label(field) }) : null
  }
}

export interface DraftCheck {
  fields: Partial<Record<MainField, string>>
  /** Per leg position: the failing fields and their messages. */
  legs: Map<number, Map<string, string>>
  ok: boolean
}

/** Every submit check of the form. */
export function checkDraft(draft: StrategyContractDraft, modes: readonly StrategyOption[]): DraftCheck {
  const fields: DraftCheck['fields'] = {}
  for (const field of [...REQUIRED_TEXT_FIELDS, 'tick_size', 'min_active_vol'] as const) {
    const message = mainFieldError(draft, field)
    if (message) fields[field] = message
  }
  const legs = new Map<number, Map<string, string>>()
  draft.leg_contracts.forEach((leg, position) => {
    const errors = legErrors(leg, modes)
    if (errors.size) legs.set(position, errors)
  })
  return { fields, legs, ok: Object.keys(fields).length === 0 && legs.size === 0 }
}

/** The wire record of a form's content; numbers left empty take the back-end's neutral values. */
export function toWireContract(draft: StrategyContractDraft, modes: readonly StrategyOption[]): StrategyContract {
  const minActiveVol = draft.min_active_vol
  return {
    contract_name: draft.contract_name,
    contract_date: draft.contract_date,
    price_formula: draft.price_formula,
    tick_size: draft.tick_size ?? 0,
    min_active_vol: isNumber(minActiveVol) && minActiveVol >= 1 ? minActiveVol : 1,
    max_vol: draft.max_vol,
    leg_contracts: draft.leg_contracts.map((leg, position) => toWireLeg(leg, position, modes)),
  }
}
