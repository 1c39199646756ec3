// The rows of the strategy contract table: identity, the list they come from, how a stored
// change lands in them, and what deleting them asks and sends.
import type { StrategyContract, StrategyContractList } from '@/shared/events.generated'
import { buildStrategyContractSourceKey } from '@/services/strategyContractSource'
import { t } from '@/i18n'

export interface StrategyContractRow extends StrategyContract {
  id: string
  st_group: string
  leg_count: number
}

export const strategyRowId = (contract: Pick<StrategyContract, 'contract_name' | 'contract_date'>): string =>
  `${contract.contract_name}\\${contract.contract_date}`

type ContractWithGroup = StrategyContract & { st_group?: string | null }

export function toStrategyRow(contract: ContractWithGroup, listGroup?: string | null): StrategyContractRow {
  return {
    ...contract,
    id: strategyRowId(contract),
    st_group: listGroup || contract.st_group || '',
    leg_count: contract.leg_contracts?.length ?? 0,
  }
}

export const rowsOfList = (list: StrategyContractList | null | undefined): StrategyContractRow[] =>
  (list?.contracts ?? []).map((contract) => toStrategyRow(contract, list?.st_group))

/**
 * The rows after a stored change: the row with `formerId` (the edited row's id before the
 * edit, or the new contract's own id) gives way to the stored contract, else it is appended.
 */
export function placeStoredContract(
  rows: readonly StrategyContractRow[],
  formerId: string,
  stored: StrategyContract,
  listGroup?: string | null,
): StrategyContractRow[] {
  const row = toStrategyRow(stored, listGroup)
  const others = rows.filter((existing) => existing.id === formerId || existing.id !== row.id)
  const index = others.findIndex((existing) => existing.id === formerId)
  return index >= 0 ? others.map((existing, i) => (i === index ? row : existing)) : [...others, row]
}

/** The keys a delete sends for the checked rows. */
export const deleteKeysOf = (rows: readonly Pick<StrategyContract, 'contract_name' | 'contract_date'>[]): string[] =>
  rows.map(buildStrategyContractSourceKey)

/** The delete question: the one key by name, or the count of several. */
export const deleteQuestion = (keys: readonly string[]): string =>
  keys.length === 1 ? t('spreader.deleteConfirm.content', { contract: keys[0] }) : t('spreader.deleteConfirm.contentMany', { count: keys.length })
