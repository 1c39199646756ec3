// The stream-worker clients with their real background workers, fed by hand.
import { createMarketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import { createOrderFillEventWorkerClient } from '@/workers/orderFillEventWorkerClient'
import type { AppEventSource } from '@/workers/streamWorkerClient'

const handlers = new Map<string, Set<(event: unknown) => void>>()
const source: AppEventSource = async (topic, handler) => {
  if (!handlers.has(topic)) handlers.set(topic, new Set())
  handlers.get(topic)!.add(handler)
  return () => handlers.get(topic)!.delete(handler)
}
const marketDataEventWorkerClient = createMarketDataEventWorkerClient(source)
const orderFillEventWorkerClient = createOrderFillEventWorkerClient(source)
const emit = (topic: string, event: unknown) => handlers.get(topic)?.forEach((h) => h(event))

const workerPage = {
  emit,
  listenerCount: () => [...handlers.values()].reduce((n, s) => n + s.size, 0),
  async collectPrices(send: () => void, settleMs = 200) {
    const batches: unknown[] = []
    const off = await marketDataEventWorkerClient.subscribeMdBatch((b) => batches.push(b))
    send()
    // The first batch, however long a busy machine takes, then a while for any further one.
    for (let waited = 0; batches.length === 0 && waited < 10_000; waited += 20) await new Promise((r) => setTimeout(r, 20))
    await new Promise((r) => setTimeout(r, settleMs))
    off()
    return batches
  },
  async collectFills(count: number) {
    const seqs: number[] = []
    const off = await orderFillEventWorkerClient.subscribeFillsBatch((fills) => seqs.push(...fills.map((f) => f.fill.seq)))
    for (let seq = 0; seq < count; seq++) emit('trade:trades:fills', { kind: 'trade-fill-update', fill: { seq, fill: {} } })
    while (seqs.length < count) await new Promise((r) => setTimeout(r, 20))
    off()
    return seqs
  },
}
Object.assign(window, { workerPage })
