import * as md from '@/api/marketData'
import type { MarketDataSourceIdDto, MarketDataSourceType, MarketDataSurfaceSubItemDto } from '@/api/types'

/**
 * The source record from its four values as given; the desktop program checks it and refuses
 * an incomplete window source (MD3002), so screens wait until theirs is complete.
 */
export function buildMarketDataSource(kind: MarketDataSourceType, source: string, primaryId: string | null, subId: string | null = null): MarketDataSourceIdDto {
  return { kind, source, primaryId, subId }
}

/** An empty symbol list has nothing to tell the desktop program. */
const unlessEmpty = (send: (dto: { source: MarketDataSourceIdDto; symbols: string[] }) => Promise<string>) =>
  async (source: MarketDataSourceIdDto, symbols: string[]) => (symbols.length === 0 ? undefined : send({ source, symbols }))

export const MarketDataPriceService = {
  subscribeSymbols: unlessEmpty(md.mdSubscribeSymbols),
  unsubscribeSymbols: unlessEmpty(md.mdUnsubscribeSymbols),
  setVisibility: md.mdSetVisibility,
  priceDecimalsSnapshot: md.mdPriceDecimalsSnapshot,
}

export const MarketDataDomPriceService = {
  subscribeSymbols: unlessEmpty(md.mdDomSubscribeSymbols),
  unsubscribeSymbols: unlessEmpty(md.mdDomUnsubscribeSymbols),
  setVisibility: md.mdDomSetVisibility,
  snapshot: async (contractId: string) => (contractId.trim() ? md.mdDomSnapshot(contractId) : undefined),
}

export const MarketDataGreeksService = {
  subscribeSymbols: (source: MarketDataSourceIdDto, symbols: string[]) => md.mdGreeksSubscribeSymbols({ source, symbols }),
  unsubscribeSymbols: (source: MarketDataSourceIdDto, symbols: string[]) => md.mdGreeksUnsubscribeSymbols({ source, symbols }),
  setVisibility: md.mdGreeksSetVisibility,
}

export const MarketDataSurfaceService = {
  subscribeItems: (source: MarketDataSourceIdDto, items: MarketDataSurfaceSubItemDto[]) => md.mdSurfaceSubscribeSymbols({ source, items }),
  unsubscribeItems: (source: MarketDataSourceIdDto, items: MarketDataSurfaceSubItemDto[]) => md.mdSurfaceUnsubscribeSymbols({ source, items }),
  setVisibility: md.mdSurfaceSetVisibility,
}
