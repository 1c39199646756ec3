import * as commands from '@/shared/events.generated'
import type { StrategyContract } from '@/shared/events.generated'

export {
  strategyContractCreate as createStrategyContract,
  strategyContractList as getStrategyContracts,
} from '@/shared/events.generated'

export const updateStrategyContract = (update: {
  original_contract_name: string
  original_contract_date: string
  modified_strategy_contract: StrategyContract
}) =>
  commands.strategyContractUpdate(
    update.original_contract_name,
    update.original_contract_date,
    update.modified_strategy_contract,
  )

/** Deletes by strategy contract keys (STRATEGY\NAME\DATE); answers the keys deleted. */
export const deleteStrategyContracts = (keys: string[]) => commands.strategyContractDelete(keys)
