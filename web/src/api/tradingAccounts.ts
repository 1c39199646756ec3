import { call } from './call'
import type { TradingAccountSnapshotDto } from './types'

export const listTradingAccounts = () => call<TradingAccountSnapshotDto>('list_trading_accounts')
