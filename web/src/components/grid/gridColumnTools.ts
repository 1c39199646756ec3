// Column helpers the screens share: the time-column sort and header width estimates.

type Classed = { kind: 'empty' } | { kind: 'number'; value: number } | { kind: 'text'; value: string }

function classify(value: unknown): Classed {
  if (value === null || value === undefined) return { kind: 'empty' }
  if (typeof value === 'number') return Number.isFinite(value) ? { kind: 'number', value } : { kind: 'empty' }
  const text = String(value).trim()
  if (text === '') return { kind: 'empty' }
  const millis = Date.parse(text)
  return Number.isNaN(millis) ? { kind: 'text', value: text } : { kind: 'number', value: millis }
}

const collator = new Intl.Collator()

/** Sorts times given as epoch milliseconds or date-time texts together; empty values first. */
export function compareTemporalValues(a: unknown, b: unknown): number {
  const x = classify(a)
  const y = classify(b)
  if (x.kind === 'empty' || y.kind === 'empty') return (x.kind === 'empty' ? 0 : 1) - (y.kind === 'empty' ? 0 : 1)
  if (x.kind === 'number' && y.kind === 'number') return x.value - y.value
  return collator.compare(String(x.value), String(y.value))
}

/** A header's width in px, estimated from its name. */
export function computeHeaderWidth(headerName: string | null | undefined): number {
  const length = headerName?.trim().length || 8
  return length * 14 + 40
}
