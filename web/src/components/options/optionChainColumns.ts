// The option chain's columns: calls left, the strike in the middle, puts right as the calls'
// mirror; the side filter leaves out a side's whole group.
import type { ColDef, ColGroupDef } from 'ag-grid-community'
import type { FlashCellParams } from '@/components/grid/FlashCell'
import { CALL_COLUMNS, PUT_COLUMNS, chainCellText, chainGroups, type ChainRow, type SideField, type SideFilter } from './optionChainState'

type Translate = (key: string) => string

const MIN_WIDTH = 72
const PX_PER_HEADER_CHAR = 9
const STRIKE_WIDTH = 110
const flashCell = { cellRenderer: 'FlashCell', cellRendererParams: { held: true } satisfies FlashCellParams }

function sideColumn(side: 'call' | 'put', field: SideField, t: Translate): ColDef<ChainRow> {
  const headerName = t(`options.chain.columns.${field}`)
  const width = Math.max(MIN_WIDTH, PX_PER_HEADER_CHAR * headerName.length)
  const column: ColDef<ChainRow> = { colId: `${side}${field}`, field: `${side}${field}` as keyof ChainRow, headerName, width, minWidth: MIN_WIDTH }
  // A long list of warnings is cut to the column; the whole list shows on hover.
  if (field === 'Warn') return { ...column, cellClass: 'option-chain__warn', tooltipField: column.field }
  return { ...column, ...flashCell, type: 'numericColumn', valueFormatter: (p) => chainCellText(p.value) }
}

export function optionChainColumns(filter: SideFilter, t: Translate): ColGroupDef<ChainRow>[] {
  const groups = {
    calls: { groupId: 'calls', headerName: t('options.chain.groups.calls'), children: CALL_COLUMNS.map((f) => sideColumn('call', f, t)) },
    strikes: {
      groupId: 'strikes',
      headerName: t('options.chain.groups.strikes'),
      children: [
        {
          colId: 'strike',
          field: 'strike',
          headerName: t('options.chain.columns.strike'),
          width: STRIKE_WIDTH,
          minWidth: STRIKE_WIDTH,
          cellClass: 'option-chain__strike',
          headerClass: 'option-chain__strike-header',
          valueFormatter: (p) => chainCellText(p.value),
        } satisfies ColDef<ChainRow>,
      ],
    },
    puts: { groupId: 'puts', headerName: t('options.chain.groups.puts'), children: PUT_COLUMNS.map((f) => sideColumn('put', f, t)) },
  }
  return chainGroups(filter).map((name) => groups[name])
}
