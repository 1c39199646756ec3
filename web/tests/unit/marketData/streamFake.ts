// The page's two market-data batch listeners, driven by hand: a test hands batches to whoever
// listens and can make the next attach fail.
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
    deliver: (batch: Record<string, unknown>) => [...handlers].forEach((h) => h(batch)),
    failNextAttach: (failure = new Error('cannot listen')) => void (failNext = failure),
    get listening() {
      return handlers.size
    },
  }
}
