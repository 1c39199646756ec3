// A strategy leg as the form edits it: what each field accepts, which fields a leg's mode
// allows, the checks behind the red cells and the wire record a checked leg becomes.
import type { StrategyLegContract } from '@/shared/events.generated'
import { t } from '@/i18n'
import { GRID_VALIDATION_REQUIRED_MESSAGE_KEY } from '@/components/grid/gridValidation'
import { legChoiceDefaults, legModeKind, type LegModeKind, type StrategyLegOptions, type StrategyOption } from './strategyOptions'

export const DISABLED_NUMBER = -1
export const DISABLED_REGION = '-1'

/** One row of the form's leg table; numbers are null while empty or not a number. */
export interface StrategyLegDraft {
  id: string
  leg_id: number | null
  exchange_name: string
  contract_name: string
  contract_date: string
  side: number | null
  lots_multiplier: number | null
  support_multiplier: number | null
  mode: number | null
  safe_depth: number | null
  active_region: string
  /** Text typed that is not a number stays, so that it shows as invalid. */
  min_move: number | string | null
  tolerance: number | null
  time_al: number | null
  stop_al: number | null
  hedge_flag: number | null
  invalid_fields?: string[]
}

export const PASSIVE_ONLY_FIELDS = ['safe_depth', 'tolerance', 'time_al', 'stop_al'] as const
export const ACTIVE_ONLY_FIELDS = ['active_region', 'min_move'] as const
export type PassiveOnlyField = (typeof PASSIVE_ONLY_FIELDS)[number]
export type ModeRestrictedField = PassiveOnlyField | (typeof ACTIVE_ONLY_FIELDS)[number]
const MODE_RESTRICTED: ReadonlySet<string> = new Set([...PASSIVE_ONLY_FIELDS, ...ACTIVE_ONLY_FIELDS])

export const isModeRestricted = (field: string): field is ModeRestrictedField => MODE_RESTRICTED.has(field)

/** Whether `field` applies to a leg of the given kind (fields that are not mode-restricted always do). */
export function fieldApplies(field: string, kind: LegModeKind | null): boolean {
  if ((PASSIVE_ONLY_FIELDS as readonly string[]).includes(field)) return kind === 'passive'
  if ((ACTIVE_ONLY_FIELDS as readonly string[]).includes(field)) return kind === 'active'
  return true
}

/** Catalogue keys of the leg fields' labels. */
export const LEG_FIELD_LABEL_KEYS: Readonly<Record<string, string>> = {
  leg_id: 'spreader.legId',
  product: 'spreader.product',
  contract: 'spreader.contract',
  side: 'spreader.side',
  lots_multiplier: 'spreader.lotsMultiplier',
  support_multiplier: 'spreader.supportMultiplier',
  mode: 'spreader.mode',
  safe_depth: 'spreader.safeDepth',
  active_region: 'spreader.activeRegion',
  min_move: 'spreader.minMove',
  tolerance: 'spreader.tolerance',
  time_al: 'spreader.timeAl',
  stop_al: 'spreader.stopAl',
  hedge_flag: 'spreader.hedgeFlag',
}

const fieldLabel = (field: string) => t(LEG_FIELD_LABEL_KEYS[field] ?? field)

const finiteNumber = (value: unknown): number | null => {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value !== 'string' || value.trim() === '') return null
  const parsed = Number(value.trim())
  return Number.isFinite(parsed) ? parsed : null
}

/** A typed number cell: empty or other text is none, a finite number (-1 included) is kept. */
export const parseLegNumber = (raw: unknown): number | null => finiteNumber(raw)

/** Min Move: empty or -1 is 1, a finite number is kept, other text stays as typed. */
export function parseMinMove(raw: unknown): number | string | null {
  if (raw === null || raw === undefined || (typeof raw === 'string' && raw.trim() === '')) return 1
  const value = finiteNumber(raw)
  if (value === DISABLED_NUMBER) return 1
  return value ?? String(raw)
}

/** Active Region: trimmed, without blanks around the commas. */
export const normaliseActiveRegion = (raw: unknown): string => String(raw ?? '').trim().replace(/\s*,\s*/g, ',')

const ACTIVE_REGION_FORM = /^-?\d+(?:,-?\d+)*$/
const isWhole = (value: number) => Number.isInteger(value)

let nextDraftId = 0
export const newDraftId = (): string => `leg-${++nextDraftId}`

/** A new leg: the default choices, no multipliers, and the usual mode-restricted values. */
export function newLegDraft(options: StrategyLegOptions): StrategyLegDraft {
  return {
    id: newDraftId(),
    leg_id: null,
    exchange_name: '',
    contract_name: '',
    contract_date: '',
    ...legChoiceDefaults(options),
    lots_multiplier: null,
    support_multiplier: null,
    safe_depth: DISABLED_NUMBER,
    active_region: '0',
    min_move: 1,
    tolerance: 0,
    time_al: DISABLED_NUMBER,
    stop_al: DISABLED_NUMBER,
  }
}

/**
 * New legs that still hold the choice defaults of `before` take those of `after`. A form
 * opened before the broker's enum mappings arrived chose from the fallback options, whose
 * values mean something else, or nothing, once the mappings are known. Legs of a stored
 * contract, and new legs whose choices were changed, keep theirs.
 */
export function followChoiceDefaults(
  legs: StrategyLegDraft[],
  before: StrategyLegOptions,
  after: StrategyLegOptions,
): StrategyLegDraft[] {
  const was = legChoiceDefaults(before)
  const next = legChoiceDefaults(after)
  const same = (leg: Pick<StrategyLegDraft, 'side' | 'mode' | 'hedge_flag'>) =>
    leg.side === was.side && leg.mode === was.mode && leg.hedge_flag === was.hedge_flag
  if (same(next) || !legs.some((leg) => leg.leg_id === null && same(leg))) return legs
  return legs.map((leg) => (leg.leg_id === null && same(leg) ? { ...leg, ...next } : leg))
}

/** A leg of a stored contract, as the form edits it. */
export function legDraftFrom(leg: StrategyLegContract, position: number): StrategyLegDraft {
  return { ...leg, id: newDraftId(), leg_id: typeof leg.leg_id === 'number' ? leg.leg_id : position + 1 }
}

/** The value a mode-restricted field takes when it does not apply. */
export const disabledValueOf = (field: ModeRestrictedField): number | string =>
  field === 'active_region' ? DISABLED_REGION : field === 'min_move' ? 1 : DISABLED_NUMBER

/** Resets the fields the leg's mode does not allow; returns the fields it reset. */
export function resetDisallowedFields(leg: StrategyLegDraft, modes: readonly StrategyOption[]): ModeRestrictedField[] {
  const kind = legModeKind(leg.mode, modes)
  const reset = [...PASSIVE_ONLY_FIELDS, ...ACTIVE_ONLY_FIELDS].filter((field) => !fieldApplies(field, kind))
  for (const field of reset) (leg as unknown as Record<string, unknown>)[field] = disabledValueOf(field)
  return reset
}

/** The product key the Product column shows: EXCHANGE\PRODUCT, or the product alone. */
export const legProductKey = (leg: Pick<StrategyLegDraft, 'exchange_name' | 'contract_name'>): string =>
  leg.exchange_name ? `${leg.exchange_name}\\${leg.contract_name}` : leg.contract_name

/** The contract id the Contract column shows, once the leg has a date. */
export const legContractId = (leg: Pick<StrategyLegDraft, 'exchange_name' | 'contract_name' | 'contract_date'>): string =>
  leg.contract_date ? `${legProductKey(leg)}\\${leg.contract_date}` : ''

/** Choosing a product: exchange and product from the key, no date; an empty key clears all three. */
export function applyProductChoice(leg: StrategyLegDraft, key: string | null | undefined): void {
  const parts = (key ?? '').split('\\')
  const [exchange, product] = parts.length > 1 ? [parts[0], parts[1]] : ['', parts[0]]
  leg.exchange_name = exchange
  leg.contract_name = product
  leg.contract_date = ''
}

/** Choosing a contract: exchange, product and date from the id; with fewer parts the whole value is the product. */
export function applyContractChoice(leg: StrategyLegDraft, id: string | null | undefined): void {
  const parts = (id ?? '').split('\\')
  if (parts.length >= 3) [leg.exchange_name, leg.contract_name, leg.contract_date] = parts
  else [leg.exchange_name, leg.contract_name, leg.contract_date] = ['', id ?? '', '']
}

const hasProduct = (leg: StrategyLegDraft) => leg.contract_name.trim() !== ''
const hasContract = (leg: StrategyLegDraft) => !!(leg.exchange_name && leg.contract_name && leg.contract_date)

/** The lowest Support Multiplier the lots multiplier allows (besides -1). */
export function supportMultiplierMinimum(lots: number | null): number {
  return typeof lots === 'number' && lots > 0 ? Math.ceil(lots) : 1
}

const required = (field: string) => t(GRID_VALIDATION_REQUIRED_MESSAGE_KEY, { field: fieldLabel(field) })
const wholeNumber = (field: string) => t('spreader.form.validation.integerField', { field: fieldLabel(field) })

const WHOLE_NUMBER_FIELDS = ['side', 'support_multiplier', 'mode', 'hedge_flag', ...PASSIVE_ONLY_FIELDS] as const

/** The message of one cell of a leg, or null when the cell is fine. */
export function legCellError(leg: StrategyLegDraft, field: string, modes: readonly StrategyOption[]): string | null {
  const kind = legModeKind(leg.mode, modes)
  if (!fieldApplies(field, kind)) return null
  switch (field) {
    case 'product':
      return hasProduct(leg) ? null : required(field)
    case 'contract':
      return !hasProduct(leg) || hasContract(leg) ? null : required(field)
    case 'lots_multiplier':
      if (leg.lots_multiplier === null) return required(field)
      return leg.lots_multiplier > 0 ? null : t('spreader.form.validation.positiveNumber', { field: fieldLabel(field) })
    case 'support_multiplier': {
      const value = leg.support_multiplier
      if (value === null) return required(field)
      if (!isWhole(value)) return wholeNumber(field)
      const min = supportMultiplierMinimum(leg.lots_multiplier)
      return value === DISABLED_NUMBER || value >= min
        ? null
        : t('spreader.form.validation.supportMultiplierMinimum', { field: fieldLabel(field), min })
    }
    case 'min_move': {
      const value = leg.min_move
      return typeof value === 'number' && isWhole(value) && value >= 1
        ? null
        : t('spreader.form.validation.minMoveMinimum', { field: fieldLabel(field), min: 1 })
    }
    case 'active_region': {
      const text = normaliseActiveRegion(leg.active_region)
      return text === '' || ACTIVE_REGION_FORM.test(text) ? null : t('spreader.form.validation.activeRegionFormat')
    }
    default: {
      const value = (leg as unknown as Record<string, unknown>)[field]
      const wholeField = (WHOLE_NUMBER_FIELDS as readonly string[]).includes(field)
      return wholeField && typeof value === 'number' && !isWhole(value) ? wholeNumber(field) : null
    }
  }
}

/** Every field the leg table checks, in column order. */
export const CHECKED_LEG_FIELDS = [
  'product', 'contract', 'side', 'lots_multiplier', 'support_multiplier', 'mode',
  'safe_depth', 'tolerance', 'time_al', 'stop_al', 'active_region', 'min_move', 'hedge_flag',
] as const

/** The failing fields of a leg with their messages. */
export function legErrors(leg: StrategyLegDraft, modes: readonly StrategyOption[]): Map<string, string> {
  const errors = new Map<string, string>()
  for (const field of CHECKED_LEG_FIELDS) {
    const message = legCellError(leg, field, modes)
    if (message) errors.set(field, message)
  }
  return errors
}

const orZero = (value: number | null) => value ?? 0
const restrictedNumber = (value: number | null, applies: boolean) => (applies && value !== null ? value : DISABLED_NUMBER)

/** The wire record of a checked leg at `position`. */
export function toWireLeg(leg: StrategyLegDraft, position: number, modes: readonly StrategyOption[]): StrategyLegContract {
  const kind = legModeKind(leg.mode, modes)
  const applies = (field: string) => fieldApplies(field, kind)
  const minMove = typeof leg.min_move === 'number' && leg.min_move >= 1 ? leg.min_move : 1
  const region = normaliseActiveRegion(leg.active_region)
  return {
    leg_id: position + 1,
    exchange_name: leg.exchange_name,
    contract_name: leg.contract_name,
    contract_date: leg.contract_date,
    side: leg.side === DISABLED_NUMBER ? 1 : orZero(leg.side),
    lots_multiplier: orZero(leg.lots_multiplier),
    support_multiplier: orZero(leg.support_multiplier),
    mode: orZero(leg.mode),
    safe_depth: restrictedNumber(leg.safe_depth, applies('safe_depth')),
    active_region: applies('active_region') && region !== '' ? region : DISABLED_REGION,
    min_move: applies('min_move') ? minMove : 1,
    tolerance: restrictedNumber(leg.tolerance, applies('tolerance')),
    time_al: restrictedNumber(leg.time_al, applies('time_al')),
    stop_al: restrictedNumber(leg.stop_al, applies('stop_al')),
    hedge_flag: orZero(leg.hedge_flag),
  }
}
