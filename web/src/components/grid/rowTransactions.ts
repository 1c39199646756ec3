// One batch of row changes, as screens hand it to their grid (BaseDataGrid's applyRowTransaction).

export interface RowChange<Row> {
  add?: Row[]
  update?: Row[]
  remove?: Row[]
}

/** What a screen keeps of its grid to send it changes. */
export interface RowTransactionTarget<Row> {
  applyRowTransaction(change: RowChange<Row>): void
}
