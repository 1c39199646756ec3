// The price bar's change: the last price against the previous settlement (else the open),
// as an arrow and a signed percentage with two decimals, "--" when it cannot be worked out.
import type { MarketDataPrice } from '@/shared/events.generated'

export interface PriceChange {
  direction: 'up' | 'down' | 'flat'
  arrow: '▲' | '▼' | '–'
  percent: string
}

export function priceChange(record: Pick<MarketDataPrice, 'last_price' | 'prev_settlement' | 'open'> | undefined): PriceChange {
  const last = record?.last_price
  const reference = record?.prev_settlement ?? record?.open
  if (typeof last !== 'number' || typeof reference !== 'number' || !Number.isFinite(last) || !reference) return { direction: 'flat', arrow: '–', percent: '--' }
  const percent = ((last - reference) / reference) * 100
  const direction = last > reference ? 'up' : last < reference ? 'down' : 'flat'
  return { direction, arrow: direction === 'up' ? '▲' : direction === 'down' ? '▼' : '–', percent: `${percent >= 0 ? '+' : ''}${percent.toFixed(2)}%` }
}
