import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { activeOrderActionConfirmationRequest, settleOrderActionConfirm } from '@/services/orderActionConfirm'
import { cancelSelectedOrders } from '@/components/orders/orderRowActions'
import type { Order } from '@/shared/events.generated'

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  mockShell.handle('append_order_audit_event', (args) => args)
  mockShell.handle('outright_order_ops', () => 'sent')
})

const outright = (client_order_id: string | null): Order => ({ contract_id: 'X\\F\\1', client_order_id, order_type: 'limit', status: 'filled' })
const panel = { windowLabel: 'main', panelId: 'orders-1', dockviewKey: 'dashboard' }

describe('bulk cancel', () => {
  it('three selected rows, one without a client order id: one question for 2 orders, two requests', async () => {
    const done = cancelSelectedOrders([outright('a'), outright(' '), outright('b')], panel)
    await vi.waitFor(() => expect(activeOrderActionConfirmationRequest.value).not.toBeNull())
    expect(activeOrderActionConfirmationRequest.value?.content).toBe('Cancel 2 selected orders?')
    settleOrderActionConfirm(true)
    await done
    const sent = mockShell.calls.filter((c) => c.cmd === 'outright_order_ops').map((c: any) => c.args.orderRequest.action.payload.client_order_id)
    expect(sent).toEqual(['a', 'b'])
    // Closed orders are asked all the same (the worker refuses what it cannot cancel); each
    // request's trail names the orders grid and the panel.
    const trails = mockShell.calls.filter((c) => c.cmd === 'append_order_audit_event').map((c: any) => c.args.event)
    expect(trails[0]).toMatchObject({ entryPoint: 'orders_grid', windowLabel: 'main', panelId: 'orders-1', dockviewKey: 'dashboard', clientOrderId: 'a' })
  })

  it('declined: nothing is sent', async () => {
    const done = cancelSelectedOrders([outright('a')], panel)
    await vi.waitFor(() => expect(activeOrderActionConfirmationRequest.value?.content).toBe('Cancel this order?'))
    settleOrderActionConfirm(false)
    await done
    expect(mockShell.calls.some((c) => c.cmd === 'outright_order_ops')).toBe(false)
  })
})
