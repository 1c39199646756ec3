// Changes a store shows before the desktop program has stored them. A refused change is taken
// back, so the page never shows what the program does not hold; the refusal itself is shown
// once, by the command bridge's error notification.
import { toRaw, type Ref } from 'vue'
import type { PageChannel } from './channels'

/** One value of a store, as the change reads and writes it. */
export interface OptimisticValue<T> {
  read(): T
  write(value: T): void
}

export const refValue = <T>(ref: Ref<T>): OptimisticValue<T> => ({
  read: () => ref.value,
  write: (value) => void (ref.value = value),
})

/** A value every window shows: each write, a taking back included, is posted to the others. */
export const postedRefValue = <T>(ref: Ref<T>, channel: PageChannel<T>): OptimisticValue<T> => ({
  read: () => ref.value,
  write(value) {
    ref.value = value
    channel.post(value)
  },
})

/**
 * Writes `next` at once, then sends it. When the send fails the former value comes back,
 * unless a newer change has replaced `next` meanwhile; the failure reaches the caller.
 */
export async function applyOptimistically<T>(value: OptimisticValue<T>, next: T, send: () => Promise<unknown>): Promise<void> {
  const previous = value.read()
  value.write(next)
  try {
    await send()
  } catch (failure) {
    // A store hands back its own reactive view of an object it was given.
    if (toRaw(value.read()) === toRaw(next)) value.write(previous)
    throw failure
  }
}
