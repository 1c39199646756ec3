// Replies that were asked for under one trader must not fill a store after that trader left:
// each request takes a mark, and a dehydrate ends every mark taken before it.

export interface SessionGuard {
  /** Marks a request; the returned check stays true until the next `end`. */
  mark(): () => boolean
  end(): void
}

export function createSessionGuard(): SessionGuard {
  let session = 0
  return {
    mark() {
      const owner = session
      return () => owner === session
    },
    end: () => void (session += 1),
  }
}
