// The choices a leg cell offers: product keys, contract ids and the enumeration options.
import type { Contract } from '@/shared/events.generated'
import { legContractId, legProductKey, type StrategyLegDraft } from './strategyLegs'
import { shownOptionLabel, type StrategyOption } from './strategyOptions'

export interface LegChoice {
  value: string | number
  label: string
}

/** What a choice reads as in the list: the label, with the value after it when the two differ. */
export const choiceText = (choice: LegChoice): string =>
  choice.label === String(choice.value) ? choice.label : `${choice.label} (${choice.value})`

/** The choices whose text holds `query`, ignoring case. */
export function filterChoices(choices: readonly LegChoice[], query: string): LegChoice[] {
  const wanted = query.trim().toLowerCase()
  return wanted ? choices.filter((choice) => choiceText(choice).toLowerCase().includes(wanted)) : [...choices]
}

const textChoices = (values: Iterable<string>): LegChoice[] => [...values].sort().map((value) => ({ value, label: value }))

export const productChoices = (productKeys: Iterable<string>): LegChoice[] => textChoices(productKeys)

/** The contract ids of the leg's product (of every loaded product while none is chosen), and the current one. */
export function contractChoices(leg: StrategyLegDraft, contractsByProduct: ReadonlyMap<string, readonly Contract[]>): LegChoice[] {
  const product = legProductKey(leg)
  const lists: [string, readonly Contract[]][] = leg.contract_name ? [[product, contractsByProduct.get(product) ?? []]] : [...contractsByProduct]
  const ids = new Set(lists.flatMap(([key, contracts]) => contracts.map((contract) => `${key}\\${contract.contract_date}`)))
  const current = legContractId(leg)
  if (current) ids.add(current)
  return textChoices(ids)
}

export const optionChoices = (options: readonly StrategyOption[]): LegChoice[] =>
  options.map(({ value, label }) => ({ value, label: shownOptionLabel(label) }))
