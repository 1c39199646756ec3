// The newest record per contract, fed by the stream worker's batches and handed on to the
// screens that asked for every batch. Records are replaced whole, never edited, and the map
// is observed entry by entry, so a tick costs one assignment and redraws only its readers.
import { shallowReactive } from 'vue'
import type { PipelineTimestamps } from '@/shared/events.generated'
import { markFrontendRendered } from '@/events/appEvents'

export interface ContractRecord {
  contract_id?: unknown
  latency?: PipelineTimestamps | null
}

export type BatchSubscriber<R> = (batch: Record<string, R>) => unknown

/** The trimmed contract id, or '' when there is none. */
export const contractKey = (id: unknown): string => (typeof id === 'string' ? id.trim() : '')

export function createContractRecords<R extends ContractRecord>(owner: string) {
  const records = shallowReactive(new Map<string, R>())
  const subscribers = new Set<BatchSubscriber<R>>()

  function get(id: string): R | undefined {
    const key = contractKey(id)
    return key === '' ? undefined : records.get(key)
  }

  /** Stores each record under its own id, hands the batch to every subscriber and stamps
   *  the batch's last record as rendered. */
  function apply(batch: Record<string, R>): void {
    let last: R | undefined
    for (const id in batch) {
      const record = batch[id]
      last = record
      const key = contractKey(record?.contract_id)
      if (key !== '') records.set(key, record)
    }
    for (const subscriber of [...subscribers]) {
      // Not awaited: a slow screen must not hold back the next one, nor a failing one the rest.
      try {
        void Promise.resolve(subscriber(batch)).catch((failure) => console.error(`[${owner}] batch subscriber failed`, failure))
      } catch (failure) {
        console.error(`[${owner}] batch subscriber failed`, failure)
      }
    }
    markFrontendRendered(last?.latency)
  }

  function subscribe(subscriber: BatchSubscriber<R>): () => void {
    subscribers.add(subscriber)
    return () => void subscribers.delete(subscriber)
  }

  return {
    records,
    get,
    apply,
    subscribe,
    forgetSubscribers: () => subscribers.clear(),
    reset: () => records.clear(),
  }
}
