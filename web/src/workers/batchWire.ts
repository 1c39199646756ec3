// How messages cross between the page and a stream worker: as JSON text rather than as
// structured clones, both ways. The events reached the page as JSON, so they hold nothing
// JSON cannot carry. Text crosses as one block: the page's thread, which also draws every
// frame, writes a task's hundreds of events as text and parses a batch of five hundred
// records in a fraction of the time a structured clone of as many small objects takes.
import type { WorkerMessage } from './coalescer'

/** What one post carries: one message, or the messages of one page task in order. */
export type Posted = WorkerMessage | WorkerMessage[]

export function encodeWire(data: Posted): string {
  return JSON.stringify(data)
}

/** What the other side posted, or null for anything that is not JSON text; the receiver
 *  itself ignores what is not one of its messages. */
export function decodeWire(data: unknown): Posted | null {
  if (typeof data !== 'string') return null
  try {
    return JSON.parse(data) as Posted
  } catch {
    return null
  }
}
