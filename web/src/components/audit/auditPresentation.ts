// How audit events read on screen: the value, time, reference and where rules, the grid's
// rows and their order, and the events of one order for the order audit dialog.
import type { OrderAuditEvent } from '@/shared/events.generated'
import { formatEpochMillisToLocalDateTimeWithMs } from '@/utils/format'

const NONE = '--'

/** Neither absent nor null; an empty text counts as present. */
const present = (value: unknown) => value !== undefined && value !== null

export const displayValue = (value: unknown): string => (present(value) && value !== '' ? String(value) : NONE)

export const formatAuditTime = (millis: unknown): string =>
  formatEpochMillisToLocalDateTimeWithMs(typeof millis === 'number' ? millis : null, NONE)

const firstPresent = (...values: unknown[]) => values.find(present)

export function auditReference(event: Partial<OrderAuditEvent>): string {
  return displayValue(firstPresent(event.orderId, event.clientOrderId, event.originalOrderId, event.relatedOrderId, event.correlationId))
}

export function auditWhere(event: Partial<OrderAuditEvent>): string {
  if (event.source === 'ostrel') return displayValue(firstPresent(event.router, event.entryPoint, event.source))
  const place = displayValue(firstPresent(event.entryPoint, event.router, event.source))
  const panel = [event.windowLabel, event.panelId, event.dockviewKey].filter((v): v is string => typeof v === 'string' && v.trim() !== '')
  return panel.length ? `${place} · ${panel.join(' / ')}` : place
}

export const auditActor = (event: Partial<OrderAuditEvent>): string => displayValue(firstPresent(event.actorUsername, event.actorUserId))

export interface AuditRow {
  id: string
  seq: number
  timestampMs: number
  category: string
  source: string
  action: string
  status: string
  actor: string
  where: string
  how: string
  reference: string
  symbol: string
}

const numberOr0 = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

export function toAuditRow(event: OrderAuditEvent): AuditRow {
  return {
    id: event.auditId,
    seq: numberOr0(event.seq),
    timestampMs: numberOr0(event.timestampMs),
    category: displayValue(event.eventCategory),
    source: displayValue(event.source),
    action: displayValue(event.action),
    status: displayValue(event.status),
    actor: auditActor(event),
    where: auditWhere(event),
    how: displayValue(event.requestChannel),
    reference: auditReference(event),
    symbol: displayValue(event.symbol),
  }
}

/** Newest first: time, then sequence, both descending; then the audit id ascending. */
export function compareAuditRows(a: AuditRow, b: AuditRow): number {
  return b.timestampMs - a.timestampMs || b.seq - a.seq || a.id.localeCompare(b.id)
}

/** Both lists sorted; an incoming row goes before an existing one only when it sorts strictly before it. */
export function mergeSortedRows(existing: readonly AuditRow[], incoming: readonly AuditRow[]): AuditRow[] {
  const merged: AuditRow[] = []
  let i = 0
  let j = 0
  while (i < existing.length && j < incoming.length)
    merged.push(compareAuditRows(incoming[j], existing[i]) < 0 ? incoming[j++] : existing[i++])
  while (i < existing.length) merged.push(existing[i++])
  while (j < incoming.length) merged.push(incoming[j++])
  return merged
}

/** The identifiers of an order that its audit events may carry. */
export interface AuditedOrderIds {
  order_id?: string | null
  client_order_id?: string | null
  original_order_id?: string | null
  related_order_id?: string | null
}

/** The trimmed, non-empty identifiers of an order. */
export function orderAuditIds(order: AuditedOrderIds): string[] {
  return [order.order_id, order.client_order_id, order.original_order_id, order.related_order_id]
    .map((id) => (typeof id === 'string' ? id.trim() : ''))
    .filter((id) => id !== '')
}

/** The events of one order (an identifier equal, letter case counting), newest first. */
export function eventsForOrder(events: Iterable<OrderAuditEvent>, ids: readonly string[]): OrderAuditEvent[] {
  const wanted = new Set(ids)
  const matches = (value: unknown) => typeof value === 'string' && wanted.has(value.trim())
  const found: OrderAuditEvent[] = []
  if (wanted.size === 0) return found
  for (const event of events)
    if (matches(event.orderId) || matches(event.clientOrderId) || matches(event.originalOrderId) || matches(event.relatedOrderId)) found.push(event)
  return found.sort((a, b) => numberOr0(b.timestampMs) - numberOr0(a.timestampMs) || numberOr0(b.seq) - numberOr0(a.seq))
}

/** The first letter of each word capitalised: "partially filled" reads "Partially Filled". */
export const capitalizeWords = (text: string): string => text.replace(/(^|\s)(\p{L})/gu, (_m, lead: string, letter: string) => lead + letter.toUpperCase())
