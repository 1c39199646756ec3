// The stream-worker clients with their real background workers, fed by hand.
import { createMarketDataEventWorkerClient } from '@/workers/marketDataEventWorkerClient'
import { createOrderFillEventWorkerClient } from '@/workers/orderFillEventWorkerClient'
import type { AppEventSource } from '@/workers/streamWorkerClient'

// Every event is sent as the program sends its topic: one by one, or as the text of a list of one.
const handlers = new Map<string, Set<(event: unknown) => void>>()
const attach = async (topic: string, handler: (event: any) => void) => {
  if (!handlers.has(topic)) handlers.set(topic, new Set())
  handlers.get(topic)!.add(handler)
  return () => void handlers.get(topic)!.delete(handler)
}
const source: AppEventSource = {
  events: attach,
  texts: (topic, handler) => attach(topic, (event) => handler(JSON.stringify([event]), Date.now())),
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
