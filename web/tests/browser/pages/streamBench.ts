// What the grid stream benchmarks share: the feed worker, frame counting, long main-thread
// tasks and post-to-paint lags, so the program's grid and the bare grid are measured alike.

export interface StreamOptions {
  ratePerSecond: number
  seconds: number
  /** How many contracts the feed ticks (ids C0, C1, …); SYMBOLS when not given. */
  symbols?: number
}

/** A price tick as the feed worker makes it; `posted_at` is absolute (time origin + now). */
export interface FeedTick {
  contract_id: string
  bid: number
  ask: number
  last: number
  posted_at: number
}

/** One post of the feed worker: its ticks, and the same as the text of the program's price
 *  events (`trade:md:price`), whose records carry `posted_at` too. */
export interface FeedBatch {
  ticks: string
  priceEvents: string
}

export const SYMBOLS = 2000

/** A contract's row in the benchmark grids. */
export interface Row {
  id: string
  bid: number
  ask: number
  last: number
  volume: number
}

/** The grids' starting rows, one per contract the feed ticks. */
export const benchRows = (): Row[] =>
  Array.from({ length: SYMBOLS }, (_, i) => ({ id: `C${i}`, bid: 100, ask: 100.25, last: 100.125, volume: 0 }))

/** Records, once the frame after `postedAts` is painted, how long each waited since it was posted. */
export function lagAfterPaint(lags: number[], postedAts: number[]): void {
  requestAnimationFrame((paintedAt) => {
    const painted = performance.timeOrigin + paintedAt
    for (const at of postedAts) lags.push(painted - at)
  })
}

/** How long a page may take, after the feed ends, to show every contract's last price. */
const SETTLE_MS = 5000

/** Reads the last price a page shows for a contract. */
export type ShownLast = (contractId: string) => unknown

/** How many contracts still show another value than the last one sent, once the page had up
 *  to SETTLE_MS to catch up. */
async function staleContracts(lastSent: Map<string, unknown>, shown: ShownLast): Promise<number> {
  const stale = () => [...lastSent].filter(([id, last]) => shown(id) !== last).length
  const until = performance.now() + SETTLE_MS
  while (stale() > 0 && performance.now() < until) await new Promise((r) => setTimeout(r, 50))
  return stale()
}

/**
 * Feeds RATE ticks a second for SECONDS seconds from the feed worker through `deliver`, which
 * hands them to its grid and calls `lagAfterPaint(lags, …)` once they are applied. With
 * `shown`, the result also counts the contracts whose shown value is not the last sent: by
 * default the last price, or what `sentOf` makes of the contract's last tick.
 */
export async function runStream(
  options: StreamOptions,
  lags: number[],
  deliver: (ticks: FeedTick[], priceEvents: string) => void,
  shown?: ShownLast,
  sentOf: (tick: FeedTick) => unknown = (tick) => tick.last,
) {
  let longestTask = 0
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration)
  })
  observer.observe({ type: 'longtask', buffered: false })

  let frames = 0
  let longestFrame = 0
  let lastFrame = performance.now()
  let counting = true
  const countFrame = (now: number) => {
    if (!counting) return
    frames++
    longestFrame = Math.max(longestFrame, now - lastFrame)
    lastFrame = now
    requestAnimationFrame(countFrame)
  }
  requestAnimationFrame(countFrame)

  const feed = new Worker(new URL('./bench-feed.worker.ts', import.meta.url), { type: 'module' })
  const started = performance.now()
  let sent = 0
  const lastSent = new Map<string, unknown>()
  await new Promise<void>((done) => {
    feed.onmessage = ({ data }: MessageEvent<FeedBatch | 'done'>) => {
      if (data === 'done') return done()
      const ticks = JSON.parse(data.ticks) as FeedTick[]
      sent += ticks.length
      if (shown) for (const tick of ticks) lastSent.set(tick.contract_id, sentOf(tick))
      deliver(ticks, data.priceEvents)
    }
    feed.postMessage({ ...options, symbols: options.symbols ?? SYMBOLS })
  })
  const duration = (performance.now() - started) / 1000
  counting = false
  feed.terminate()
  await new Promise((r) => setTimeout(r, 300)) // let the last batches paint
  observer.disconnect()
  lags.sort((a, b) => a - b)
  const quantile = (q: number) => lags[Math.min(lags.length - 1, Math.floor(q * lags.length))] ?? NaN
  return {
    sent,
    seconds: duration,
    fps: frames / duration,
    longestTaskMs: longestTask,
    longestFrameMs: longestFrame,
    delivered: lags.length,
    medianLagMs: quantile(0.5),
    p99LagMs: quantile(0.99),
    staleContracts: shown ? await staleContracts(lastSent, shown) : undefined,
  }
}
