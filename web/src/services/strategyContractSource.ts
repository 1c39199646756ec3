// The page's mirror of strategy contracts, for synchronous look-ups between loads. The
// desktop program owns freshness; a load of an older generation never overwrites the mirror.
import { getStrategyContracts } from '@/api/strategyContracts'
import type { StrategyContract } from '@/api/types'

import { STRATEGY_EXCHANGE } from '@/utils/orderIdentity'

export { STRATEGY_EXCHANGE }

let mirror: StrategyContract[] | null = null
let generation = 0
let inFlight: { generation: number; load: Promise<StrategyContract[]> } | null = null

export const getCachedStrategyContracts = (): StrategyContract[] => mirror ?? []
export const shouldRefreshStrategyContracts = (): boolean => true

export function invalidateStrategyContractsCache(): void {
  generation += 1
  mirror = null
}

export function replaceCachedStrategyContracts(list: StrategyContract[]): void {
  generation += 1
  mirror = list
}

export const buildStrategyContractSourceKey = (contract: { contract_name: string; contract_date: string }) =>
  [STRATEGY_EXCHANGE, contract.contract_name, contract.contract_date].join('\\')

export function findStrategyContractBySourceKey(
  key: string,
  list: StrategyContract[] = getCachedStrategyContracts(),
): StrategyContract | undefined {
  const wanted = key.trim()
  if (!wanted.toUpperCase().startsWith(`${STRATEGY_EXCHANGE}\\`)) return undefined
  return list.find((contract) => buildStrategyContractSourceKey(contract) === wanted)
}

export function resolveStrategyContractTickSize(
  key: string,
  list: StrategyContract[] = getCachedStrategyContracts(),
): number | undefined {
  const tick = findStrategyContractBySourceKey(key, list)?.tick_size
  return typeof tick === 'number' && tick > 0 ? tick : undefined
}

export function loadCachedStrategyContracts(): Promise<StrategyContract[]> {
  const started = generation
  if (inFlight && inFlight.generation === started) return inFlight.load
  const load = (async () => {
    const reply = await getStrategyContracts()
    const contracts = reply?.contracts ?? []
    if (generation !== started) return getCachedStrategyContracts()
    mirror = contracts
    return contracts
  })()
  const entry = { generation: started, load }
  inFlight = entry
  const clear = () => {
    if (inFlight === entry) inFlight = null
  }
  load.then(clear, clear)
  return load
}
