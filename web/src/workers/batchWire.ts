// How a stream worker's batches cross to the page: as JSON text rather than as structured
// clones. The events reached the page as JSON, so they hold nothing JSON cannot carry, and
// the page's thread, which also draws every frame, parses a batch of five hundred records
// in a fraction of the time it takes to rebuild them from a structured clone.
import type { WorkerMessage } from './coalescer'

export function encodeBatch(message: WorkerMessage): string {
  return JSON.stringify(message)
}

/** The message a worker posted, or null for anything that is not JSON text; the drain
 *  itself ignores what is not a batch. */
export function decodeBatch(data: unknown): WorkerMessage | null {
  if (typeof data !== 'string') return null
  try {
    return JSON.parse(data) as WorkerMessage
  } catch {
    return null
  }
}
