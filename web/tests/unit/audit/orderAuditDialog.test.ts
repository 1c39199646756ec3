import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { mockShell } from '../mockShell'
import { i18n } from '@/i18n'
import type { OrderAuditEvent } from '@/shared/events.generated'
import OrderAuditDialog from '@/components/orders/OrderAuditDialog.vue'

let pinia: Pinia
let view: VueWrapper | undefined

const event = (auditId: string, seq: number, over: Partial<OrderAuditEvent> = {}) =>
  ({ auditId, seq, timestampMs: 1_765_000_000_000 + seq, action: 'update', status: 'partially filled', source: 'ostrel', ...over }) as OrderAuditEvent

beforeEach(() => {
  mockShell.reset()
  pinia = createPinia()
  setActivePinia(pinia)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  view?.unmount()
  view = undefined
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

const mountDialog = (order: Record<string, string | null> | null) =>
  (view = mount(OrderAuditDialog, { props: { show: true, order }, global: { plugins: [pinia, i18n] }, attachTo: document.body }))
const cards = () => [...document.querySelectorAll('.order-audit__event')]

describe('the Order Audit dialog', () => {
  it("lists the order's events newest first as plain text, and follows the trail live", async () => {
    mockShell.handle('order_audit_snapshot', () => ({
      lastSeq: 3,
      events: [
        event('a', 1, { clientOrderId: 'C1', message: '<img src=x onerror=alert(1)>' }),
        event('b', 2, { orderId: 'O1', symbol: '<b>CME\\ES</b>' }),
        event('c', 3, { orderId: 'other' }),
      ],
    }))
    mountDialog({ order_id: ' O1 ', client_order_id: 'C1', original_order_id: '', related_order_id: null })
    await flushPromises()
    expect(document.querySelector('.order-audit__count')?.textContent).toBe('2 audit events')
    expect(cards().map((c) => c.querySelector('.order-audit__action')?.textContent)).toEqual(['Update', 'Update'])
    expect(cards()[0].querySelector('.order-audit__status')?.textContent).toBe('Partially Filled')
    expect(cards()[0].textContent).toContain('<b>CME\\ES</b>')
    expect(document.querySelector('.order-audit b, .order-audit img')).toBeNull()

    mockShell.emit('frontend:orders:audit', { kind: 'order-audit-event-appended', event: event('d', 4, { relatedOrderId: 'O1' }) })
    await flushPromises()
    expect(document.querySelector('.order-audit__count')?.textContent).toBe('3 audit events')
  })

  it("shows the reason the order carries above its trail, and an event's message", async () => {
    mockShell.handle('order_audit_snapshot', () => ({
      lastSeq: 2,
      events: [event('a', 1, { clientOrderId: 'C1', status: 'rejected' }), event('b', 2, { clientOrderId: 'C1', status: 'failed', message: 'Insufficient margin' })],
    }))
    mountDialog({ client_order_id: 'C1', non_exec_reason: ' Price outside the limit band ' })
    await flushPromises()
    expect(document.querySelector('[data-role="order-reason"]')?.textContent).toBe('Reason: Price outside the limit band')
    expect(cards()[0].textContent).toContain('MessageInsufficient margin')
    expect(cards()[1].textContent).not.toContain('Message')
  })

  it('an order without a reason shows no reason line', async () => {
    mockShell.handle('order_audit_snapshot', () => ({ lastSeq: 0, events: [] }))
    mountDialog({ client_order_id: 'C1', non_exec_reason: ' ' })
    await flushPromises()
    expect(document.querySelector('[data-role="order-reason"]')).toBeNull()
  })

  it('an order whose identifiers are all empty lists nothing; a failed start is only logged', async () => {
    mockShell.handle('order_audit_snapshot', () => {
      throw { errorCode: 'IN0001' }
    })
    mountDialog({ order_id: ' ', client_order_id: '' })
    await flushPromises()
    expect(document.querySelector('.order-audit__count')?.textContent).toBe('0 audit events')
    expect(document.querySelector('.order-audit')?.textContent).toContain('No audit events found for this order.')
    expect(console.warn).toHaveBeenCalledWith('[Orders] failed to start order audit store for audit dialog', { errorCode: 'IN0001' })
  })
})
