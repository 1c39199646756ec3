import * as commands from '@/shared/events.generated'
import type { StrategyContract } from '@/shared/events.generated'
import { call } from './call'
import type { StrategyContractKey } from './types'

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

// The catalogue takes the contracts to delete as a list of texts; the screens still send
// name and date records, which the service will decide on when it is built.
export const deleteStrategyContracts = (contracts: StrategyContractKey[]) =>
  call<string[]>('strategy_contract_delete', { contracts })
