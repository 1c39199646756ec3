import { call } from './call'
import type { StrategyContract, StrategyContractKey } from './types'

export const getStrategyContracts = () => call<{ contracts?: StrategyContract[] }>('strategy_contract_list')
export const createStrategyContract = (contract: StrategyContract) =>
  call<StrategyContract>('strategy_contract_create', { contract })
export const updateStrategyContract = (update: {
  original_contract_name: string
  original_contract_date: string
  modified_strategy_contract: StrategyContract
}) =>
  call<StrategyContract>('strategy_contract_update', {
    originalContractName: update.original_contract_name,
    originalContractDate: update.original_contract_date,
    modifiedStrategyContract: update.modified_strategy_contract,
  })
export const deleteStrategyContracts = (contracts: StrategyContractKey[]) =>
  call<string[]>('strategy_contract_delete', { contracts })
