// What a watchlist asks of the desktop program for its source: the symbols of its rows while
// it is visible and its saved rows are restored. Held back until the source is complete
// (window label, layout key and panel id), as the desktop refuses a source without them.
import { rowSymbols, symbolChanges } from './watchlistRows'

export interface SubscriptionPort {
  subscribe(symbols: string[]): Promise<unknown>
  unsubscribe(symbols: string[]): Promise<unknown>
  setVisibility(visible: boolean): Promise<unknown>
}

export class WatchlistSubscriptions {
  /** The symbols of the rows at the last change, whether or not it was sent. */
  private symbols = new Set<string>()
  private visible = false
  private ready = false
  private restored = false
  /** One command at a time: a hide and the show after it must reach the desktop in order. */
  private queue: Promise<unknown> = Promise.resolve()

  constructor(private readonly port: SubscriptionPort) {}

  /** The rows changed: newly present symbols are subscribed, then symbols gone released. */
  rowsChanged(rows: Iterable<{ symbol: string }>): void {
    const before = this.symbols
    this.symbols = rowSymbols(rows)
    if (!(this.restored && this.visible && this.ready)) return
    const { subscribe, unsubscribe } = symbolChanges(before, this.symbols)
    if (subscribe.length > 0) this.send(() => this.port.subscribe(subscribe))
    if (unsubscribe.length > 0) this.send(() => this.port.unsubscribe(unsubscribe))
  }

  /** Whether the saved rows are in; rows changed before that send nothing. */
  setRestored(restored: boolean): void {
    this.restored = restored
  }

  /**
   * The panel was shown or hidden, or its source became complete. The desktop drops a hidden
   * source's symbols, so a panel shown again subscribes all of its symbols anew.
   */
  viewChanged(visible: boolean, ready: boolean): void {
    const shownAgain = visible && (!this.visible || !this.ready)
    this.visible = visible
    this.ready = ready
    if (!ready) return
    this.send(() => this.port.setVisibility(visible))
    if (shownAgain && this.restored && this.symbols.size > 0) {
      const all = [...this.symbols]
      this.send(() => this.port.subscribe(all))
    }
  }

  /** The panel goes away: its source is hidden, without waiting for the answer. */
  unmounted(): void {
    if (this.ready) this.send(() => this.port.setVisibility(false))
    this.ready = false
  }

  private send(command: () => Promise<unknown>): void {
    // A failed command is shown by the command bridge and not retried.
    this.queue = this.queue.then(command).catch(() => undefined)
  }
}
