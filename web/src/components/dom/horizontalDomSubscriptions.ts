// What a horizontal depth grid holds at the desktop program: depth and prices of all its
// contracts under its one window source, only while it is effectively visible. Runs go one
// at a time behind the stores' start; a run reads the newest view, so changes made while one
// runs are taken together by the next.
import type { MarketDataSourceIdDto } from '@/api/types'
import { isSourceReady, sameSource, subscribeDepthThenPrices, type DepthPricePort } from './depthPriceSubscriptions'

/** One kind of market data (depth or prices) as the desktop program offers it to a source. */
export interface MarketDataChannel {
  subscribe(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  unsubscribe(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  setVisibility(source: MarketDataSourceIdDto, visible: boolean): Promise<unknown>
}

export interface HorizontalDomView {
  /** The panel is shown in its dock, the dock root is shown and the shell shows the panel's layout. */
  visible: boolean
  /** Trimmed, without blanks and repeats. */
  contracts: readonly string[]
  source: MarketDataSourceIdDto
}

export class HorizontalDomSubscriptions {
  private queue: Promise<void>
  /** The run queued and not started yet, which any further change joins. */
  private pending: Promise<void> | null = null
  private latest: HorizontalDomView | null = null
  /** The source the active contracts and visibility belong to. */
  private source: MarketDataSourceIdDto | null = null
  private active: string[] = []
  private depthShown = false
  private pricesShown = false

  private readonly port: DepthPricePort

  constructor(
    private readonly depth: MarketDataChannel,
    private readonly prices: MarketDataChannel,
    started: Promise<unknown>,
    private readonly report: (failure: unknown) => void = (failure) => console.warn('[HorizontalDom] subscription run failed', failure),
  ) {
    this.queue = started.then(() => undefined, this.report)
    this.port = {
      subscribeDepth: (source, symbols) => depth.subscribe(source, symbols),
      unsubscribeDepth: (source, symbols) => depth.unsubscribe(source, symbols),
      subscribePrices: (source, symbols) => prices.subscribe(source, symbols),
      unsubscribePrices: (source, symbols) => prices.unsubscribe(source, symbols),
    }
  }

  /** The contracts held at the desktop program after the last run. */
  get activeContracts(): readonly string[] {
    return this.active
  }

  /** Brings the desktop program in line with the view; resolves when that run is over. */
  synchronize(view: HorizontalDomView): Promise<void> {
    this.latest = view
    this.pending ??= this.enqueue(() => {
      this.pending = null
      return this.run()
    })
    return this.pending
  }

  /** Releases everything, as the panel goes away. */
  tearDown(): Promise<void> {
    this.latest = null
    return this.enqueue(() => this.release())
  }

  /** A failed run is reported and does not hold up the runs after it. */
  private enqueue(step: () => Promise<void>): Promise<void> {
    this.queue = this.queue.then(step).catch(this.report)
    return this.queue
  }

  private async run(): Promise<void> {
    const view = this.latest
    if (!view) return this.release()
    if (this.source && !sameSource(this.source, view.source)) await this.leave(this.source)
    if (!view.visible || view.contracts.length === 0 || !isSourceReady(view.source)) return this.release()
    this.source = view.source
    await this.show(view.source)
    const wanted = new Set(view.contracts)
    const gone = this.active.filter((id) => !wanted.has(id))
    if (gone.length > 0) {
      await this.depth.unsubscribe(view.source, gone)
      await this.prices.unsubscribe(view.source, gone)
      this.active = this.active.filter((id) => wanted.has(id))
    }
    const held = new Set(this.active)
    const added = view.contracts.filter((id) => !held.has(id))
    if (added.length > 0) await subscribeDepthThenPrices(this.port, view.source, added)
    this.active = [...view.contracts]
  }

  /** Makes the source visible for depth, then prices, once each; a failure releases it. */
  private async show(source: MarketDataSourceIdDto): Promise<void> {
    try {
      if (!this.depthShown) {
        this.depthShown = true
        await this.depth.setVisibility(source, true)
      }
      if (!this.pricesShown) {
        this.pricesShown = true
        await this.prices.setVisibility(source, true)
      }
    } catch (failure) {
      await this.release()
      throw failure
    }
  }

  /** An old source: its contracts released one by one, then hidden where it was shown. */
  private async leave(old: MarketDataSourceIdDto): Promise<void> {
    const held = this.active
    this.active = []
    if (held.length > 0) {
      await this.depth.unsubscribe(old, held)
      await this.prices.unsubscribe(old, held)
    }
    await this.release()
  }

  /** Hides the source (the desktop program drops its symbols with it) and forgets what it held. */
  private async release(): Promise<void> {
    const source = this.source
    const hide = [this.depthShown && this.depth, this.pricesShown && this.prices].filter((c): c is MarketDataChannel => !!c)
    this.source = null
    this.active = []
    this.depthShown = false
    this.pricesShown = false
    if (!source || !isSourceReady(source)) return
    // Depth first, then prices; a failed hide does not keep the other kind held.
    const failures: unknown[] = []
    for (const channel of hide) await channel.setVisibility(source, false).catch((failure) => failures.push(failure))
    if (failures.length > 0) throw failures[0]
  }
}
