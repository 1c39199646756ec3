// Hand-fed batch sources standing in for the page's stream listeners in store tests.
import { vi } from 'vitest'

export function batchSource<T = any>() {
  const handlers = new Set<(batch: T[]) => void>()
  const listen = vi.fn(async (handler: (batch: T[]) => void) => {
    handlers.add(handler)
    return () => void handlers.delete(handler)
  })
  return {
    listen,
    push: (...batch: T[]) => handlers.forEach((handler) => handler(batch)),
    /** Forgets the listeners of stores left from an earlier test. */
    reset: () => handlers.clear(),
    get listeners() {
      return handlers.size
    },
  }
}
