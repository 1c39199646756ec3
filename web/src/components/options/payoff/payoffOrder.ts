// The order a strategy would become. The screen builds it and sends it nowhere: it says so.
import type { PayoffLeg, PayoffOrderPayload } from './types'

export interface ExecutionChoice {
  accountId: string | null
  orderType: 'LIMIT' | 'MARKET'
  netPrice: number | null
}

/** A leg without a contract of its own is named by the symbol, its kind letter and its strike. */
export const legContractId = (symbol: string, leg: PayoffLeg): string => leg.contractId ?? `${symbol}_${leg.type}_${leg.strike}`

export function canExecute(valid: boolean, symbol: string | null, legs: readonly PayoffLeg[], choice: ExecutionChoice): boolean {
  const priced = choice.orderType === 'MARKET' || (choice.netPrice !== null && choice.netPrice > 0)
  return valid && !!symbol && legs.length > 0 && !!choice.accountId && priced
}

export function buildPayoffOrderPayload(symbol: string, legs: readonly PayoffLeg[], choice: ExecutionChoice): PayoffOrderPayload {
  return {
    accountId: choice.accountId ?? '',
    symbol,
    orderType: choice.orderType,
    ...(choice.orderType === 'LIMIT' && choice.netPrice !== null ? { netPrice: choice.netPrice } : {}),
    legs: legs.map((leg) => ({ contractId: legContractId(symbol, leg), side: leg.side, quantity: leg.quantity, price: leg.premium })),
  }
}
