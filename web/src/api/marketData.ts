import { call, quiet } from './call'
import type { MarketDataSourceIdDto, MarketDataSubRequestDto, MarketDataSurfaceSubRequestDto } from './types'

export const mdDomSubscribeSymbols = (dto: MarketDataSubRequestDto) => call<string>('md_dom_subscribe_symbols', { dto })
export const mdDomUnsubscribeSymbols = (dto: MarketDataSubRequestDto) =>
  call<string>('md_dom_unsubscribe_symbols', { dto })
export const mdDomSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean) =>
  call<string>('md_dom_set_visibility', { dto, visible })
export const mdDomSnapshot = (contractId: string) => call<unknown | null>('md_dom_snapshot', { contractId })

export const mdGreeksSubscribeSymbols = (dto: MarketDataSubRequestDto) =>
  call<string>('md_greeks_subscribe_symbols', { dto })
export const mdGreeksUnsubscribeSymbols = (dto: MarketDataSubRequestDto) =>
  call<string>('md_greeks_unsubscribe_symbols', { dto })
export const mdGreeksSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean) =>
  call<string>('md_greeks_set_visibility', { dto, visible })

export const mdSubscribeSymbols = (dto: MarketDataSubRequestDto) => call<string>('md_subscribe_symbols', { dto })
export const mdUnsubscribeSymbols = (dto: MarketDataSubRequestDto) => call<string>('md_unsubscribe_symbols', { dto })
export const mdSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean) =>
  call<string>('md_set_visibility', { dto, visible })
export const mdPriceDecimalsSnapshot = () =>
  call<Record<string, number>>('md_price_decimals_snapshot', undefined, quiet)

export const mdSurfaceSubscribeSymbols = (dto: MarketDataSurfaceSubRequestDto) =>
  call<string>('md_surface_subscribe_symbols', { dto })
export const mdSurfaceUnsubscribeSymbols = (dto: MarketDataSurfaceSubRequestDto) =>
  call<string>('md_surface_unsubscribe_symbols', { dto })
export const mdSurfaceSetVisibility = (dto: MarketDataSourceIdDto, visible: boolean) =>
  call<string>('md_surface_set_visibility', { dto, visible })
