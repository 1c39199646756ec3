// Which depth windows the watchlist's toolbar button opens, and under which labels.

export const MARKET_DEPTH_LAYOUT_KEY = 'market-depth'
export const MARKET_DEPTH_PANEL = { id: 'market-depth', component: 'dompanel' } as const
export const MARKET_DEPTH_WINDOW = { width: 420, height: 820 } as const

/**
 * The contracts to open depth for: the selected rows' symbols in selection order, each once;
 * else the last published symbol, else the picker's last value; an empty list means one
 * depth window without a contract.
 */
export function depthTargets(selectedSymbols: readonly string[], published: string | null, pickerLast: string | null): string[] {
  const chosen = [...new Set(selectedSymbols.map((s) => s.trim()).filter((s) => s !== ''))]
  if (chosen.length > 0) return chosen
  const fallback = published?.trim() || pickerLast?.trim() || ''
  return fallback ? [fallback] : []
}

/** "market-depth-<ms>", with "-1", "-2", … by position when several open at once. */
export function depthWindowLabels(count: number, nowMs: number): string[] {
  const base = `market-depth-${nowMs}`
  return count <= 1 ? [base] : Array.from({ length: count }, (_, i) => `${base}-${i + 1}`)
}
