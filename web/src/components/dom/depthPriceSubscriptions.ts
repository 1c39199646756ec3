// Depth and prices of contracts held together under one market-data source: depth first,
// then prices, released in the same order; a price subscription that fails after its depth
// succeeded releases that depth again, so no half is left held. Shared by the depth screens.
import type { MarketDataSourceIdDto } from '@/api/types'
import { MarketDataDomPriceService, MarketDataPriceService } from '@/services/marketDataServices'

export interface DepthPricePort {
  subscribeDepth(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  unsubscribeDepth(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  subscribePrices(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
  unsubscribePrices(source: MarketDataSourceIdDto, symbols: string[]): Promise<unknown>
}

export const desktopDepthPricePort: DepthPricePort = {
  subscribeDepth: MarketDataDomPriceService.subscribeSymbols,
  unsubscribeDepth: MarketDataDomPriceService.unsubscribeSymbols,
  subscribePrices: MarketDataPriceService.subscribeSymbols,
  unsubscribePrices: MarketDataPriceService.unsubscribeSymbols,
}

/** A window source needs its window label, layout key and panel id; a task source its name and id. */
export function isSourceReady(source: MarketDataSourceIdDto | null | undefined): source is MarketDataSourceIdDto {
  const filled = (text: string | null | undefined) => !!text?.trim()
  return !!source && filled(source.source) && filled(source.primaryId) && (source.kind !== 'window' || filled(source.subId))
}

export const sourceKey = (source: MarketDataSourceIdDto): string =>
  [source.kind, source.source, source.primaryId ?? '', source.subId ?? ''].join('\u0000')

export const sameSource = (a: MarketDataSourceIdDto | null, b: MarketDataSourceIdDto | null): boolean =>
  a === b || (!!a && !!b && sourceKey(a) === sourceKey(b))

/** Depth, then prices; when prices fail, the depth just taken is released and the failure passed on. */
export async function subscribeDepthThenPrices(port: DepthPricePort, source: MarketDataSourceIdDto, symbols: string[]): Promise<void> {
  await port.subscribeDepth(source, symbols)
  try {
    await port.subscribePrices(source, symbols)
  } catch (failure) {
    await port.unsubscribeDepth(source, symbols).catch(() => undefined)
    throw failure
  }
}

/** Depth, then prices; prices are released even when the depth release failed. */
export async function releaseDepthThenPrices(port: DepthPricePort, source: MarketDataSourceIdDto, symbols: string[]): Promise<void> {
  let failure: unknown = null
  await port.unsubscribeDepth(source, symbols).catch((error) => (failure = error))
  await port.unsubscribePrices(source, symbols)
  if (failure) throw failure
}

/**
 * Runs `run` one at a time: a request while it runs makes it run once more right after, so
 * commands of two runs never interleave and the last state always wins. A failed run is
 * logged and the next one still runs.
 */
export function createSerialRunner(run: () => Promise<void>, owner: string) {
  let running: Promise<void> | null = null
  let again = false
  async function loop(): Promise<void> {
    do {
      again = false
      await run().catch((failure) => console.warn(`[${owner}] subscription change failed`, failure))
    } while (again)
    running = null
  }
  return {
    request(): Promise<void> {
      if (running) {
        again = true
        return running
      }
      return (running = loop())
    },
  }
}

/** What one contract screen wants held now: its contract under its source, or nothing. */
export interface HeldContract {
  contractId: string
  source: MarketDataSourceIdDto
}

/** One contract's depth and prices held while wanted; a change releases the old one first. */
export class SingleContractSubscription {
  private active: HeldContract | null = null
  private readonly runner = createSerialRunner(() => this.step(), 'DomSubscription')

  constructor(
    private readonly port: DepthPricePort,
    private readonly wanted: () => HeldContract | null,
  ) {}

  /** Brings the held contract in line with the wanted one. */
  sync(): Promise<void> {
    return this.runner.request()
  }

  get held(): HeldContract | null {
    return this.active
  }

  private async step(): Promise<void> {
    const want = this.wanted()
    const have = this.active
    if (have && want && have.contractId === want.contractId && sameSource(have.source, want.source)) return
    if (have) {
      this.active = null
      // A failed release is shown by the command bridge; the wanted contract is still taken.
      await releaseDepthThenPrices(this.port, have.source, [have.contractId]).catch((failure) =>
        console.warn('[DomSubscription] release failed', failure),
      )
    }
    if (!want) return
    await subscribeDepthThenPrices(this.port, want.source, [want.contractId])
    this.active = want
  }
}
