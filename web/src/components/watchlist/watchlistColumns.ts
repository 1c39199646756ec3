// The watchlist's columns: header texts from the catalogue, widths from the header's length
// in the current language, and how each field is drawn.
import type { ColDef, ValueFormatterParams } from 'ag-grid-community'
import type { EnumMappings } from '@/shared/events.generated'
import type { FlashCellParams } from '@/components/grid/FlashCell'
import { formatInstrumentContractLabel } from '@/components/instruments/instrumentLabels'
import {
  formatWatchlistNumber,
  formatWatchlistPrice,
  formatWatchlistTimestamp,
  isGain,
  watchlistStatusText,
  type WatchlistRowWithId,
} from './watchlistRows'

type Kind = 'contract' | 'price' | 'number' | 'change' | 'text' | 'time' | 'hidden' | 'status'

/** Field, catalogue key of its header, and how it is drawn, in display order. */
export const WATCHLIST_COLUMNS: readonly (readonly [keyof WatchlistRowWithId, string, Kind])[] = [
  ['symbol', 'contract', 'contract'],
  ['lastPrice', 'last', 'price'],
  ['bidVolume', 'bidVolume', 'number'],
  ['bidPrice', 'bid', 'price'],
  ['offerPrice', 'ask', 'price'],
  ['offerVolume', 'askVolume', 'number'],
  ['volume', 'volume', 'number'],
  ['lastVol', 'lastVolume', 'number'],
  ['change', 'change', 'change'],
  ['open', 'open', 'price'],
  ['high', 'high', 'price'],
  ['low', 'low', 'price'],
  ['limitUp', 'limitUp', 'price'],
  ['limitDown', 'limitDown', 'price'],
  ['close', 'close', 'price'],
  ['prevSettlement', 'prevSettlement', 'price'],
  ['settlement', 'settlement', 'price'],
  ['openInterest', 'openInterest', 'number'],
  ['tradingDay', 'tradingDay', 'text'],
  ['timestamp', 'timestamp', 'time'],
  ['instrumentStatusValue', 'instrumentStatusValue', 'hidden'],
  ['instrumentStatus', 'status', 'status'],
]

/** 14 px per character of the header (8 characters for an empty one) plus 40 px. */
export const columnWidth = (header: string): number => 14 * ([...header].length || 8) + 40

// The contract names the row: a two-character header ("合约") would make its column cut every
// contract to its first letters, so it is never narrower than an empty header's.
const contractWidth = columnWidth('')

type Params = ValueFormatterParams<WatchlistRowWithId>
type Translate = (key: string, values?: Record<string, unknown>) => string

export interface WatchlistColumnLook {
  t: Translate
  enumMappings: () => EnumMappings | null | undefined
  gainColor: string
  lossColor: string
}

// Every price cell of a busy watchlist changes many times a second: its flashes are held
// classes, which cost no work from frame to frame.
const flashCell = { cellRenderer: 'FlashCell', cellRendererParams: { held: true } satisfies FlashCellParams }

function drawing(kind: Kind, look: WatchlistColumnLook): Partial<ColDef<WatchlistRowWithId>> {
  const price = (p: Params) => formatWatchlistPrice(p.value, p.data?.tickDecimals)
  switch (kind) {
    case 'contract':
      return { filter: true, valueFormatter: (p: Params) => formatInstrumentContractLabel(String(p.value ?? '')) }
    case 'price':
      return { ...flashCell, valueFormatter: price }
    case 'change':
      return {
        ...flashCell,
        valueFormatter: price,
        cellStyle: (p) => ({ color: isGain(p.value) ? look.gainColor : look.lossColor, fontWeight: '500' }),
      }
    case 'number':
      return { ...flashCell, valueFormatter: (p: Params) => formatWatchlistNumber(p.value) }
    case 'time':
      return { valueFormatter: (p: Params) => formatWatchlistTimestamp(p.value) }
    case 'status':
      return {
        valueGetter: (p) => (p.data ? statusLabel(p.data, look) : ''),
      }
    case 'hidden':
      return { hide: true }
    case 'text':
      return { valueFormatter: (p: Params) => (typeof p.value === 'string' ? p.value : '') }
  }
}

function statusLabel(row: WatchlistRowWithId, look: WatchlistColumnLook): string {
  const status = watchlistStatusText(row, look.enumMappings())
  return 'label' in status ? status.label : look.t(status.key, status.values)
}

export function watchlistColumnDefs(look: WatchlistColumnLook): ColDef<WatchlistRowWithId>[] {
  return WATCHLIST_COLUMNS.map(([field, key, kind]) => {
    const headerName = look.t(`columns.watchlist.${key}`)
    return {
      colId: field,
      field,
      headerName,
      width: kind === 'contract' ? Math.max(columnWidth(headerName), contractWidth) : columnWidth(headerName),
      sortable: kind !== 'hidden',
      filter: false,
      ...drawing(kind, look),
    }
  })
}
