// Strategy contracts and enumeration mappings for the strategy screens' tests.
import type { StrategyContract, StrategyLegContract } from '@/shared/events.generated'

export const zelkMappings = {
  strategy_leg_contract_side: { '0': 'Same', '1': 'Opposite' },
  strategy_leg_contract_mode: { '0': 'Passive', '1': 'Active' },
  hedge_flag: { '1': 'Speculation', '2': 'Arbitrage', '3': 'Hedge' },
}

export function wireLeg(overrides: Partial<StrategyLegContract> = {}): StrategyLegContract {
  return {
    leg_id: 1,
    exchange_name: 'SHFE',
    contract_name: 'ag',
    contract_date: '202706',
    side: 0,
    lots_multiplier: 1,
    support_multiplier: 1,
    mode: 0,
    safe_depth: -1,
    active_region: '-1',
    min_move: 1,
    tolerance: 0,
    time_al: -1,
    stop_al: -1,
    hedge_flag: 1,
    ...overrides,
  }
}

export function strategyContract(name: string, date = '202706', legs = 2, overrides: Partial<StrategyContract> = {}): StrategyContract {
  return {
    contract_name: name,
    contract_date: date,
    price_formula: 'p1-p2',
    tick_size: 1,
    min_active_vol: 1,
    max_vol: '10',
    leg_contracts: Array.from({ length: legs }, (_, i) => wireLeg({ leg_id: i + 1, side: i % 2 })),
    ...overrides,
  }
}
