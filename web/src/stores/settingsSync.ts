// How the settings store's changes reach the desktop program: every update leaves through one
// serial send chain, each group of settings has one flush at a time that merges what changes
// while its send is on the way, and a reset of everything raises a fence that makes flushes
// begun before it drop their outcome.
import type { AppSettingsUpdateRequest } from '@/api/types'

export type SettingsPatch = AppSettingsUpdateRequest
export type PatchMember = keyof SettingsPatch

/** Runs sends one at a time in the order they were issued; a failed send does not stop the chain. */
export function createSendChain(): <T>(send: () => Promise<T>) => Promise<T> {
  let tail: Promise<unknown> = Promise.resolve()
  return (send) => {
    const sent = tail.then(send)
    tail = sent.catch(() => undefined)
    return sent
  }
}

export interface PatchGroupOptions {
  /** Sends at once; otherwise at the end of the event loop's current turn, so a turn's changes leave together. */
  immediate: boolean
  /** The console line of a failed send. */
  failureLog: string
  /** Sends one patch through the send chain. */
  send(patch: SettingsPatch): Promise<unknown>
  /** The store's value of a member now, as the update request writes it. */
  current(member: PatchMember): unknown
  /** The reset fence's position. */
  fence(): number
  /** The desktop program has stored these values. */
  stored(patch: SettingsPatch): void
  /** The second failure in a row: the group stops until its next change. */
  giveUp(refused: SettingsPatch, failure: unknown): void
}

export interface PatchGroup {
  /** Merges members into the pending patch (newer values win) and sees that a flush comes. */
  queue(patch: SettingsPatch): void
  /** Another window's values replace the same members of the pending patch, where present. */
  overwritePending(patch: SettingsPatch): void
  /** Forgets the pending patch. */
  drop(): void
}

const membersOf = (patch: SettingsPatch) => Object.keys(patch) as PatchMember[]

export function createPatchGroup(options: PatchGroupOptions): PatchGroup {
  let pending: SettingsPatch | null = null
  let inFlight = false
  let scheduled = false
  let failures = 0

  /** Queues the current values of `members`, under any newer pending values of the same names. */
  function requeueCurrent(members: PatchMember[]): void {
    if (members.length === 0) return
    const again = Object.fromEntries(members.map((member) => [member, options.current(member)])) as SettingsPatch
    pending = { ...again, ...pending }
  }

  async function flush(): Promise<void> {
    inFlight = true
    const fenceAtStart = options.fence()
    const fenceMoved = () => options.fence() !== fenceAtStart
    let gaveUp = false
    while (pending) {
      const sent: SettingsPatch = pending
      pending = null
      try {
        await options.send(sent)
        options.stored(sent)
        if (fenceMoved()) break
        failures = 0
        requeueCurrent(membersOf(sent).filter((member) => options.current(member) !== sent[member]))
      } catch (failure) {
        if (fenceMoved()) break
        console.error(options.failureLog, failure)
        if (++failures >= 2) {
          failures = 0
          gaveUp = true
          options.giveUp(sent, failure)
          requeueCurrent(membersOf(sent))
          break
        }
        requeueCurrent(membersOf(sent))
      }
    }
    inFlight = false
    if (pending && !gaveUp) start()
  }

  function start(): void {
    if (inFlight || scheduled) return
    if (options.immediate) {
      void flush()
      return
    }
    scheduled = true
    queueMicrotask(() => {
      scheduled = false
      void flush()
    })
  }

  return {
    queue(patch) {
      pending = { ...pending, ...patch }
      start()
    },
    overwritePending(patch) {
      if (!pending) return
      for (const member of membersOf(patch)) if (member in pending) Object.assign(pending, { [member]: patch[member] })
    },
    drop() {
      pending = null
    },
  }
}
