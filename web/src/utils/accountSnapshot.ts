// How the page reads the desktop program's trading-account snapshot.

/**
 * Reads a revision as a plain number, as the pages take every 64-bit integer: a number
 * truncated toward zero, or decimal text; anything else is 0.
 */
export function readRevision(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return Math.trunc(value)
  if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) return Number(value.trim())
  return 0
}

/** Trimmed, non-empty, first occurrence kept, in order. */
export function mergeAccounts(list: unknown): string[] {
  const seen = new Set<string>()
  for (const entry of Array.isArray(list) ? list : []) {
    const name = typeof entry === 'string' ? entry.trim() : ''
    if (name) seen.add(name)
  }
  return [...seen]
}
