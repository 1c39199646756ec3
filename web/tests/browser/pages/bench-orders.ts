// The program's "Orders" and "Trades" panels fed with order updates and fills through the
// page's event listeners, the real orders-and-fills worker and its client, and the stores.
// window.runGridStreamBench drives one run.
import { createApp, h, watch } from 'vue'
import { createPinia } from 'pinia'
import naive from 'naive-ui'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import Orders from '@/components/orders/Orders.vue'
import TradeFills from '@/components/trades/TradeFills.vue'
import { useOrdersStore } from '@/stores/orders'
import { useTradeFillStore } from '@/stores/tradeFills'
import { lagAfterPaint, runStream, type StreamOptions } from './streamBench'
import { fillOf, FILL_EVERY, orderKeyOf, orderOf, ORDERS, priceOf, startingOrders } from './ordersBench'

const shell = createMockShell()
shell.handle('order_snapshot', () => ({ lastSeq: 0, orders: startingOrders(ORDERS) }))
shell.handle('trade_fill_snapshot', () => ({ lastSeq: 0, fills: [], normalizationUpdates: [] }))
shell.handle('order_alert_snapshot', () => ({ lastSeq: 0, alerts: [] }))
shell.handle('get_metadata_snapshot', () => null)
installShell(shell)

const pinia = createPinia()
const app = createApp({
  render: () =>
    h('div', { style: 'display: flex; flex-direction: column; width: 1000px; height: 880px' }, [
      h('div', { style: 'flex: 2; min-height: 0' }, [h(Orders)]),
      h('div', { style: 'flex: 1; min-height: 0' }, [h(TradeFills)]),
    ]),
})
app.use(pinia).use(i18n).use(naive).mount('#app')
installDesignTokens()

const orders = useOrdersStore(pinia)
const fills = useTradeFillStore(pinia)
const ready = Promise.all([orders.ensureStarted(), fills.ensureStarted()])

async function runGridStreamBench(options: StreamOptions) {
  await ready
  const lags: number[] = []
  // Each applied batch: the post times of its versions, taken once the frame is painted.
  const stopOrders = watch(
    () => orders.lastBatchDeltas,
    (deltas) => lagAfterPaint(lags, deltas.map((d) => Number(d.next.order.timestamp))),
  )
  const stopFills = watch(
    () => fills.lastBatchDeltas,
    (deltas) => lagAfterPaint(lags, deltas.map((d) => Number(d.next.fill.timestamp))),
  )
  let count = 0
  try {
    return await runStream(options, lags, (ticks) => {
      for (const tick of ticks) {
        shell.emit('trade:orders', { kind: 'trade-order-update', order: orderOf(tick) })
        if (++count % FILL_EVERY === 0) shell.emit('trade:trades:fills', { kind: 'trade-fill-update', fill: fillOf(tick) })
      }
    }, (id) => orders.ordersById.get(orderKeyOf(id))?.order.price1, priceOf)
  } finally {
    stopOrders()
    stopFills()
  }
}

Object.assign(window, { runGridStreamBench })
