// Local date and time texts and tick-aligned prices, shared by every screen.

const DEFAULT_FALLBACK = '--'
const MAX_TICK_DECIMALS = 8

// The system's locale decides the order of the parts and the separators.
const timeFormat = new Intl.DateTimeFormat(undefined, {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
})
const dateTimeFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
})

function parseIso(text: string | null | undefined): Date | null {
  if (!text) return null
  const date = new Date(text)
  return Number.isNaN(date.getTime()) ? null : date
}

export function formatUtcIsoToLocalTime(text: string | null | undefined, fallback = DEFAULT_FALLBACK): string {
  const date = parseIso(text)
  return date ? timeFormat.format(date) : fallback
}

export function formatUtcIsoToLocalDateTime(text: string | null | undefined, fallback = DEFAULT_FALLBACK): string {
  const date = parseIso(text)
  return date ? dateTimeFormat.format(date) : fallback
}

export function formatEpochMillisToLocalDateTimeWithMs(millis: number | null | undefined, fallback = DEFAULT_FALLBACK): string {
  if (typeof millis !== 'number' || !Number.isFinite(millis) || millis <= 0) return fallback
  const date = new Date(millis)
  return `${dateTimeFormat.format(date)}.${String(date.getMilliseconds()).padStart(3, '0')}`
}

/** Decimals a tick size implies, at most 8; null for a tick that is not a positive number. */
export function fractionDigitsFromTickSize(tick: number | null | undefined): number | null {
  if (typeof tick !== 'number' || !Number.isFinite(tick) || tick <= 0) return null
  let value = tick
  let decimals = 0
  while (!Number.isInteger(value) && decimals < MAX_TICK_DECIMALS) {
    value *= 10
    decimals++
  }
  return decimals
}

const isValidPrice = (price: unknown): price is number => typeof price === 'number' && Number.isFinite(price)

export function formatTickAlignedPrice(
  price: number | null | undefined,
  decimals: number | null | undefined,
  fallback = DEFAULT_FALLBACK,
): string {
  if (!isValidPrice(price)) return fallback
  if (typeof decimals !== 'number' || decimals < 0) return String(price)
  return price.toFixed(decimals)
}

export function formatTickAlignedSignedPrice(
  price: number | null | undefined,
  decimals: number | null | undefined,
  fallback = DEFAULT_FALLBACK,
): string {
  if (!isValidPrice(price)) return fallback
  return `${price >= 0 ? '+' : '-'}${formatTickAlignedPrice(Math.abs(price), decimals, '0')}`
}
