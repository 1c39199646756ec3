// Columns the blotter's grids share.
import type { ColDef } from 'ag-grid-community'
import { formatInstrumentContractLabel } from '@/components/instruments/instrumentLabels'

/**
 * Wide enough that a contract id (exchange, product and date, an option's strike and kind)
 * reads whole at the page's type size, whatever the length of the column's label.
 */
export const CONTRACT_COLUMN_MIN_WIDTH = 180

/** The contract a row is for, a strategy's exchange word in the page's language. */
export const contractColumn = <Row>(headerName: string): ColDef<Row> => ({
  field: 'contract_id' as ColDef<Row>['field'],
  headerName,
  minWidth: CONTRACT_COLUMN_MIN_WIDTH,
  valueFormatter: ({ value }) => formatInstrumentContractLabel(String(value ?? '')),
})
