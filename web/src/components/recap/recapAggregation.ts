// Summing up selected orders or fills: the fields a recap offers per source, its templates,
// and the aggregate rows of records grouped by the chosen dimensions.

export type RecapSource = 'orders' | 'trades' | 'legs'
export type RecapValue = string | number | null

export interface RecapRecord {
  id: string
  values: Record<string, RecapValue>
}

export interface RecapField {
  key: string
  type: 'dimension' | 'metric'
}

const dimensions = (...keys: string[]): RecapField[] => keys.map((key) => ({ key, type: 'dimension' }))
const metrics = (...keys: string[]): RecapField[] => keys.map((key) => ({ key, type: 'metric' }))

export const RECAP_FIELDS: Readonly<Record<RecapSource, readonly RecapField[]>> = {
  orders: [
    ...dimensions('account', 'relatedOrderId', 'originalOrderId', 'contract', 'side'),
    ...metrics('qty', 'filled', 'remaining', 'avgPrice'),
  ],
  trades: [...dimensions('account', 'originalOrderId', 'contract', 'side', 'user'), ...metrics('qty', 'price', 'commission')],
  legs: [...dimensions('account', 'relatedOrderId', 'originalOrderId', 'contract', 'side'), ...metrics('qty', 'price')],
}

export interface RecapTemplate {
  key: string
  groupBy: readonly string[]
  metrics: readonly string[]
}

/** Per source; the first is the default. */
export const RECAP_TEMPLATES: Readonly<Record<'orders' | 'trades', readonly RecapTemplate[]>> = {
  orders: [
    { key: 'ordersByAccountContract', groupBy: ['account', 'contract', 'side'], metrics: ['filled', 'avgPrice'] },
    { key: 'ordersAveragePrice', groupBy: ['contract', 'side'], metrics: ['filled', 'avgPrice'] },
    { key: 'ordersByRelatedOrderContract', groupBy: ['relatedOrderId', 'contract', 'side'], metrics: ['filled', 'avgPrice'] },
    { key: 'ordersByOriginalOrderContract', groupBy: ['originalOrderId', 'contract', 'side'], metrics: ['filled', 'avgPrice'] },
  ],
  trades: [
    { key: 'tradesByAccountContract', groupBy: ['account', 'contract', 'side'], metrics: ['qty', 'price', 'commission'] },
    { key: 'tradesAveragePrice', groupBy: ['contract', 'side'], metrics: ['qty', 'price', 'commission'] },
  ],
}

/** Average metrics and the metric that weighs them; every other metric is a sum. */
const WEIGHTED_BY: Readonly<Record<string, string>> = { avgPrice: 'filled', price: 'qty' }

export interface RecapGridRow {
  id: string
  values: Record<string, RecapValue>
  children: RecapRecord[]
}

const GROUP_SEPARATOR = '\u001f'

const finite = (value: RecapValue | undefined): value is number => typeof value === 'number' && Number.isFinite(value)

function aggregate(metric: string, records: readonly RecapRecord[]): number | null {
  const values = records.map((record) => record.values[metric]).filter(finite)
  if (values.length === 0) return null
  const weightKey = WEIGHTED_BY[metric]
  if (!weightKey) return values.reduce((sum, v) => sum + v, 0)
  let weighted = 0
  let weights = 0
  for (const record of records) {
    const v = record.values[metric]
    const w = record.values[weightKey]
    if (finite(v) && finite(w) && w > 0) {
      weighted += v * w
      weights += w
    }
  }
  return weights > 0 ? weighted / weights : values.reduce((sum, v) => sum + v, 0) / values.length
}

export function recordsToRecapGridRows(
  records: readonly RecapRecord[],
  groupBy: readonly string[],
  metricKeys: readonly string[],
  idPrefix = '',
): RecapGridRow[] {
  const groups = new Map<string, RecapRecord[]>()
  for (const record of records) {
    const key = groupBy.map((field) => (record.values[field] ?? '') + '').join(GROUP_SEPARATOR)
    const group = groups.get(key)
    if (group) group.push(record)
    else groups.set(key, [record])
  }
  const collator = new Intl.Collator()
  return [...groups.entries()]
    .sort(([a], [b]) => collator.compare(a, b))
    .map(([key, children], position) => {
      const values: Record<string, RecapValue> = {}
      for (const field of groupBy) values[field] = children[0].values[field] ?? null
      for (const metric of metricKeys) values[metric] = aggregate(metric, children)
      return { id: `${idPrefix}__recap-aggregate-${position}-${key}`, values, children }
    })
}

export interface RecapShownRow {
  id: string
  kind: 'aggregate' | 'detail'
  /** The aggregate row a detail row belongs to. */
  parent?: string
  values: Record<string, RecapValue>
}

/** The aggregate rows, each followed by its records when it is expanded. */
export function shownRecapRows(rows: readonly RecapGridRow[], expanded: ReadonlySet<string>): RecapShownRow[] {
  return rows.flatMap((row) => [
    { id: row.id, kind: 'aggregate' as const, values: row.values },
    ...(expanded.has(row.id) ? row.children.map((child) => ({ id: `${row.id}/${child.id}`, kind: 'detail' as const, parent: row.id, values: child.values })) : []),
  ])
}

/** Tab-separated text: the headers, then one line per row; tabs and line breaks in values become blanks. */
export function recapCopyText(columns: readonly { key: string; header: string }[], rows: readonly Pick<RecapShownRow, 'values'>[]): string {
  const cell = (value: unknown) => (value === null || value === undefined ? '' : String(value)).replace(/[\t\r\n]/g, ' ')
  return [columns.map((c) => cell(c.header)).join('\t'), ...rows.map((row) => columns.map((c) => cell(row.values[c.key])).join('\t'))].join('\n')
}
