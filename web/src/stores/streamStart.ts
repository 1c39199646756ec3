// A store that lives on event listeners starts once per page: callers during a start share
// it, a failed start detaches what it attached and is tried again by the next caller, and a
// stop makes a start still running discard the listeners it attaches afterwards.
import type { Unlisten } from '@/shell'
import { createSessionGuard } from './sessionGuard'

export interface StartSteps {
  /** Keeps a listener for the store's life; one attached after a stop is detached at once. */
  keep(detach: Unlisten): void
  /** False once a stop overtook this start. */
  current(): boolean
}

export interface StreamStart {
  ensureStarted(): Promise<void>
  stop(): void
  readonly started: boolean
}

export function createStreamStart(start: (steps: StartSteps) => Promise<void>): StreamStart {
  const guard = createSessionGuard()
  let detachers: Unlisten[] = []
  let started = false
  let pending: Promise<void> | null = null

  const detachAll = () => {
    const attached = detachers
    detachers = []
    for (const detach of attached) detach()
  }

  function run(): Promise<void> {
    const current = guard.mark()
    const keep = (detach: Unlisten) => {
      if (current()) detachers.push(detach)
      else detach()
    }
    return start({ keep, current }).then(
      () => {
        if (current()) started = true
      },
      (failure) => {
        if (current()) detachAll()
        throw failure
      },
    )
  }

  return {
    ensureStarted() {
      if (started) return Promise.resolve()
      if (pending) return pending
      const attempt: Promise<void> = run().finally(() => {
        if (pending === attempt) pending = null
      })
      pending = attempt
      return attempt
    },
    stop() {
      guard.end()
      pending = null
      started = false
      detachAll()
    },
    get started() {
      return started
    },
  }
}
