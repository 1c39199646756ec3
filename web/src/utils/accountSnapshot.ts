// How the page reads the desktop program's trading-account snapshot.

/** Reads a revision as a big integer: an integer, a number truncated toward zero, or decimal text. */
export function readRevision(value: unknown): bigint {
  if (typeof value === 'bigint') return value
  if (typeof value === 'number' && Number.isFinite(value)) return BigInt(Math.trunc(value))
  if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) return BigInt(value.trim())
  return 0n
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
