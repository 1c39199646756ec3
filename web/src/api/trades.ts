import { call } from './call'

export const fetchTradeFillSnapshot = () => call<unknown>('trade_fill_snapshot')
export const fetchTraderPositionSnapshot = () => call<{ positions: unknown[]; meta: unknown }>('trader_position_snapshot')
