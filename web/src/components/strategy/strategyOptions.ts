// The choices of a strategy leg (side, mode, hedge flag) as the back-end's enumeration
// mappings name them, with the fall-backs used before the mappings are known, and what a
// mode means for the leg's other fields.
import type { EnumMappings } from '@/shared/events.generated'
import { t } from '@/i18n'

export interface StrategyOption {
  value: number
  label: string
}

export interface StrategyLegOptions {
  side: StrategyOption[]
  mode: StrategyOption[]
  hedgeFlag: StrategyOption[]
}

export type LegModeKind = 'passive' | 'active'

/** The entries of a mapping whose key is a number and whose label is not blank, by number. */
export function optionsFromMapping(mapping: Record<string, string> | null | undefined): StrategyOption[] {
  return Object.entries(mapping ?? {})
    .filter(([key, label]) => key.trim() !== '' && Number.isFinite(Number(key)) && typeof label === 'string' && label.trim() !== '')
    .map(([key, label]) => ({ value: Number(key), label }))
    .sort((a, b) => a.value - b.value)
}

const fallbackOptions = (entries: [number, string][]): StrategyOption[] =>
  entries.map(([value, key]) => ({ value, label: t(`spreader.form.options.${key}`) }))

/** The three option lists; side and hedge flag fall back to the usual codes, mode to none. */
export function buildStrategyLegOptions(mappings: EnumMappings | null | undefined): StrategyLegOptions {
  const side = optionsFromMapping(mappings?.strategy_leg_contract_side)
  const hedgeFlag = optionsFromMapping(mappings?.hedge_flag)
  return {
    side: side.length ? side : fallbackOptions([[0, 'buy'], [1, 'sell']]),
    mode: optionsFromMapping(mappings?.strategy_leg_contract_mode),
    hedgeFlag: hedgeFlag.length ? hedgeFlag : fallbackOptions([[0, 'speculation'], [1, 'hedge'], [2, 'arbitrage'], [3, 'all']]),
  }
}

const labelHas = (label: string, words: readonly string[]) => {
  const text = label.trim().toLowerCase()
  return words.some((word) => text.includes(word))
}

export const isPassiveModeLabel = (label: string): boolean => labelHas(label, ['passive', '被动'])
export const isActiveModeLabel = (label: string): boolean => !isPassiveModeLabel(label) && labelHas(label, ['active', '主动'])

/** Whether a leg of `mode` is passive, active or neither; without mode options 0 is passive and 1 active. */
export function legModeKind(mode: number | null | undefined, modes: readonly StrategyOption[]): LegModeKind | null {
  if (!modes.length) return mode === 0 ? 'passive' : mode === 1 ? 'active' : null
  const label = modes.find((option) => option.value === mode)?.label
  if (label === undefined) return null
  return isPassiveModeLabel(label) ? 'passive' : isActiveModeLabel(label) ? 'active' : null
}

// The back-end names its codes in English. The screens show the names the catalogue has a
// word for in the page's language; the rules above read the back-end's own names.
const CATALOGUE_WORDS = new Map(
  Object.entries({
    buy: 'buy', sell: 'sell', passive: 'passive', active: 'active',
    speculate: 'speculation', speculation: 'speculation', hedge: 'hedge', arbitrage: 'arbitrage', all: 'all',
  }),
)

/** What an option reads as on screen: the catalogue's word for its label, else the label. */
export function shownOptionLabel(label: string): string {
  const word = CATALOGUE_WORDS.get(label.trim().toLowerCase())
  return word ? t(`spreader.form.options.${word}`) : label
}

/** The shown label of `value`, or the number itself when no option carries it; side -1 reads as side 1. */
export function optionLabel(options: readonly StrategyOption[], value: number | null | undefined, list?: 'side'): string {
  if (value === null || value === undefined) return ''
  const shown = list === 'side' && value === -1 ? 1 : value
  const option = options.find((candidate) => candidate.value === shown)
  if (option) return shownOptionLabel(option.label)
  return list === 'side' && value === -1 ? t('spreader.form.options.sell') : String(value)
}

const firstLabelled = (options: readonly StrategyOption[], words: readonly string[]) => options.find((option) => labelHas(option.label, words))

export interface LegChoiceDefaults {
  side: number | null
  mode: number
  hedge_flag: number
}

/** A new leg's side ("same" direction first), mode (the first passive one) and hedge flag (speculation). */
export function legChoiceDefaults(options: StrategyLegOptions): LegChoiceDefaults {
  return {
    side: (firstLabelled(options.side, ['same', '同向', '相同']) ?? options.side[0])?.value ?? null,
    mode: options.mode.find((option) => isPassiveModeLabel(option.label))?.value ?? 0,
    hedge_flag: firstLabelled(options.hedgeFlag, ['speculation', '投机'])?.value ?? 0,
  }
}
