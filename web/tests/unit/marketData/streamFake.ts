// The page's four batch listeners, driven by hand: a test hands batches to whoever listens and
// can make the next attach fail. Test files replace the real module with `streamBatchesFake`:
//   vi.mock('@/events/streamBatches', () => import('./streamFake').then((m) => m.streamBatchesFake))
import { vi } from 'vitest'

type Handler = (batch: any) => void

export function batchSource() {
  const handlers = new Set<Handler>()
  let failNext: Error | null = null
  const listen = vi.fn(async (handler: Handler) => {
    await Promise.resolve()
    if (failNext) {
      const failure = failNext
      failNext = null
      throw failure
    }
    handlers.add(handler)
    return () => void handlers.delete(handler)
  })
  return {
    listen,
    deliver: (batch: unknown) => [...handlers].forEach((h) => h(batch)),
    failNextAttach: (failure = new Error('cannot listen')) => void (failNext = failure),
    get listening() {
      return handlers.size
    },
  }
}

export const streams = {
  md: batchSource(),
  dom: batchSource(),
  orders: batchSource(),
  fills: batchSource(),
}

/** Fresh sources for the next test. */
export function resetStreams(): void {
  for (const name of Object.keys(streams) as (keyof typeof streams)[]) streams[name] = batchSource()
}

export const streamBatchesFake = {
  listenTradeMdBatch: (h: Handler) => streams.md.listen(h),
  listenTradeMdDomBatch: (h: Handler) => streams.dom.listen(h),
  listenTradeOrdersBatch: (h: Handler) => streams.orders.listen(h),
  listenTradeFillsBatch: (h: Handler) => streams.fills.listen(h),
}
