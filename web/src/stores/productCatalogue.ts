// What the product store derives from the desktop's catalogue: product keys, the per-contract
// tick maps and the instrument trees the pickers show. Pure functions, so that a snapshot of
// thousands of products is turned into plain objects once, outside Vue's reactivity.
import type { Contract, ContractSearchRequest, OptionKind, Product } from '@/shared/events.generated'

/** A node of an instrument tree: exchange → product → contract (or option kind). */
export interface InstrumentTreeNode {
  label: string
  key: string
  isLeaf: boolean
  children?: InstrumentTreeNode[]
}

export type ContractsByKey = ReadonlyMap<string, readonly Contract[]>

export interface TickMaps {
  productTickSizeByCode: ReadonlyMap<string, number>
  contractTickSizeById: ReadonlyMap<string, number>
  tickDecimalsByContractId: ReadonlyMap<string, number>
}

export interface InstrumentTrees {
  treeOptions: InstrumentTreeNode[]
  optionTreeOptions: InstrumentTreeNode[]
  optionKindTreeOptions: InstrumentTreeNode[]
}

export const KEY_SEPARATOR = '\\'
const MAX_TICK_DECIMALS = 8
const OPTION_KIND_LABELS: Record<OptionKind, string> = { call: 'Call', put: 'Put' }

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '')

/**
 * EXCHANGE\PRODUCT from trimmed names, as the desktop keys its catalogue, so that a padded
 * name still asks for contracts and finds ticks under the key the desktop holds. Null for a
 * product whose names are both blank (the desktop keeps no such product).
 */
export function productKey(product: Pick<Product, 'exchange_name' | 'product_name'>): string | null {
  const exchange = text(product.exchange_name)
  const name = text(product.product_name)
  return exchange || name ? exchange + KEY_SEPARATOR + name : null
}

/** A tick size usable for prices: a number greater than 0. */
const positiveTick = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null

/**
 * How many times `tick` must be multiplied by ten to become a whole number, at most 8; the
 * binary noise of a decimal tick (0.1 + 0.2) does not count as a digit.
 */
export function tickDecimals(tick: number): number {
  let scaled = tick
  for (let decimals = 0; decimals < MAX_TICK_DECIMALS; decimals++) {
    if (Math.abs(scaled - Math.round(scaled)) <= 1e-9 * Math.abs(scaled)) return decimals
    scaled *= 10
  }
  return MAX_TICK_DECIMALS
}

/** An option product: it names an underlying, carries an option style, or is of type 2 or 3. */
export const isOptionProduct = (product: Product): boolean =>
  text(product.underlying_product_name) !== '' ||
  (product.option_type !== null && product.option_type !== undefined) ||
  product.product_type === 2 ||
  product.product_type === 3

/** The keyed products of a snapshot, later duplicates winning as on the desktop. */
export function keyedProducts(products: readonly Product[] | null | undefined): Map<string, Product> {
  const byKey = new Map<string, Product>()
  for (const product of products ?? []) {
    const key = productKey(product)
    if (key !== null) byKey.set(key, product)
  }
  return byKey
}

/** A product's contract ticks and their decimals, by contract id. */
interface TickPart {
  productTick: number | null
  ticks: Map<string, number>
  decimals: Map<string, number>
}

/** What a contract list gives once, however often the trees and ticks are rebuilt. */
interface ListDerived {
  key: string
  /** The product's contract leaves, ordered by date. */
  leaves: InstrumentTreeNode[]
  /** Contract ids of the rows with a date, with their own tick (or null), in list order. */
  ids: string[]
  ownTicks: (number | null)[]
  ticks: TickPart | null
}

// Keyed by the list itself: a list is replaced, never changed, when its product's contracts load.
const derivedByList = new WeakMap<readonly Contract[], ListDerived>()

function derivedOf(key: string, list: readonly Contract[]): ListDerived {
  const held = derivedByList.get(list)
  if (held && held.key === key) return held
  const ids: string[] = []
  const ownTicks: (number | null)[] = []
  const dated: { date: string; id: string }[] = []
  for (const contract of list) {
    const date = text(contract.contract_date)
    if (!date) continue
    const id = key + KEY_SEPARATOR + date
    ids.push(id)
    ownTicks.push(positiveTick(contract.tick_size))
    dated.push({ date, id })
  }
  dated.sort((a, b) => byText(a.date, b.date))
  const leaves = dated.map(({ date, id }) => ({ label: date, key: id, isLeaf: true }))
  const derived = { key, leaves, ids, ownTicks, ticks: null }
  derivedByList.set(list, derived)
  return derived
}

function tickPartOf(derived: ListDerived, productTick: number | null): TickPart {
  if (derived.ticks && derived.ticks.productTick === productTick) return derived.ticks
  const part: TickPart = { productTick, ticks: new Map(), decimals: new Map() }
  derived.ids.forEach((id, i) => {
    const tick = derived.ownTicks[i] ?? productTick
    if (tick === null) return
    part.ticks.set(id, tick)
    part.decimals.set(id, tickDecimals(tick))
  })
  return (derived.ticks = part)
}

/**
 * A map by contract id made of one map per product, so that a rebuild reuses the parts of
 * products whose contracts and tick did not change instead of refilling 40,000 entries.
 */
class ContractIdMap<V> implements ReadonlyMap<string, V> {
  constructor(private readonly parts: ReadonlyMap<string, ReadonlyMap<string, V>>) {}
  get(id: string): V | undefined {
    const cut = id.lastIndexOf(KEY_SEPARATOR)
    return cut < 0 ? undefined : this.parts.get(id.slice(0, cut))?.get(id)
  }
  has(id: string): boolean {
    return this.get(id) !== undefined
  }
  get size(): number {
    let size = 0
    for (const part of this.parts.values()) size += part.size
    return size
  }
  *entries(): MapIterator<[string, V]> {
    for (const part of this.parts.values()) yield* part.entries()
  }
  *keys(): MapIterator<string> {
    for (const [id] of this.entries()) yield id
  }
  *values(): MapIterator<V> {
    for (const [, value] of this.entries()) yield value
  }
  forEach(each: (value: V, id: string, map: ReadonlyMap<string, V>) => void): void {
    for (const [id, value] of this.entries()) each(value, id, this)
  }
  [Symbol.iterator](): MapIterator<[string, V]> {
    return this.entries()
  }
}

/** Contract tick = its own, else its product's; rows without a date are skipped. */
export function buildTickMaps(products: ReadonlyMap<string, Product>, contracts: ContractsByKey): TickMaps {
  const productTickSizeByCode = new Map<string, number>()
  for (const [key, product] of products) {
    const tick = positiveTick(product.tick_size)
    if (tick !== null) productTickSizeByCode.set(key, tick)
  }
  const ticks = new Map<string, ReadonlyMap<string, number>>()
  const decimals = new Map<string, ReadonlyMap<string, number>>()
  for (const [key, list] of contracts) {
    const part = tickPartOf(derivedOf(key, list), productTickSizeByCode.get(key) ?? null)
    ticks.set(key, part.ticks)
    decimals.set(key, part.decimals)
  }
  return {
    productTickSizeByCode,
    contractTickSizeById: new ContractIdMap(ticks),
    tickDecimalsByContractId: new ContractIdMap(decimals),
  }
}

/** The tick size of a contract id (its own, else its product's), or of a product key. */
export function resolveTickSize(maps: TickMaps, id: string): number | null {
  const segments = id.split(KEY_SEPARATOR)
  if (segments.length < 2 || !segments[0] || !segments[1]) return null
  const product = segments[0] + KEY_SEPARATOR + segments[1]
  if (segments.length > 2) {
    const held = maps.contractTickSizeById.get(id)
    if (held !== undefined) return held
  }
  return maps.productTickSizeByCode.get(product) ?? null
}

export function resolvePriceDecimals(maps: TickMaps, id: string): number | null {
  const held = maps.tickDecimalsByContractId.get(id)
  if (held !== undefined) return held
  const tick = resolveTickSize(maps, id)
  return tick === null ? null : tickDecimals(tick)
}

// Exchanges and products ignore case and accents; contract dates compare as plain text.
const compareNames = new Intl.Collator(undefined, { sensitivity: 'base' }).compare
export const byLabel = (a: InstrumentTreeNode, b: InstrumentTreeNode) => compareNames(a.label, b.label)
export const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0)
/** A name without case and accents, so thousands of names sort by plain comparison. */
const nameSortKey = (name: string) => name.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase()
function sortByName<T>(items: T[], nameOf: (item: T) => string): T[] {
  const keyed = items.map((item) => ({ item, key: nameSortKey(nameOf(item)) }))
  keyed.sort((a, b) => byText(a.key, b.key))
  return keyed.map(({ item }) => item)
}

interface ProductEntry {
  key: string
  exchange: string
  name: string
  product: Product
}

function exchangeTree(entries: readonly ProductEntry[], leaves: (entry: ProductEntry) => InstrumentTreeNode[]) {
  const byExchange = new Map<string, InstrumentTreeNode[]>()
  for (const entry of entries) {
    let products = byExchange.get(entry.exchange)
    if (!products) byExchange.set(entry.exchange, (products = []))
    products.push({ label: entry.name, key: entry.key, isLeaf: false, children: leaves(entry) })
  }
  const tree: InstrumentTreeNode[] = []
  for (const [exchange, products] of byExchange)
    tree.push({ label: exchange, key: exchange, isLeaf: false, children: sortByName(products, (node) => node.label) })
  return sortByName(tree, (node) => node.label)
}

const contractLeaves = (key: string, contracts: readonly Contract[] | undefined): InstrumentTreeNode[] =>
  contracts ? derivedOf(key, contracts).leaves : []

function optionKindLeaves(key: string, contracts: readonly Contract[] | undefined): InstrumentTreeNode[] {
  const kinds = new Set<OptionKind>()
  for (const contract of contracts ?? []) if (contract.c_p === 'call' || contract.c_p === 'put') kinds.add(contract.c_p)
  const shown = kinds.size ? [...kinds] : (['call', 'put'] as const)
  return shown.map((kind) => ({ label: OPTION_KIND_LABELS[kind], key: key + KEY_SEPARATOR + kind, isLeaf: true }))
}

/** The three trees: all products, option products, and option products by kind. */
export function buildInstrumentTrees(products: ReadonlyMap<string, Product>, contracts: ContractsByKey): InstrumentTrees {
  const all: ProductEntry[] = []
  const options: ProductEntry[] = []
  for (const [key, product] of products) {
    const entry = { key, exchange: text(product.exchange_name), name: text(product.product_name), product }
    all.push(entry)
    if (isOptionProduct(product)) options.push(entry)
  }
  const withContracts = (entry: ProductEntry) => contractLeaves(entry.key, contracts.get(entry.key))
  return {
    treeOptions: exchangeTree(all, withContracts),
    optionTreeOptions: exchangeTree(options, withContracts),
    optionKindTreeOptions: exchangeTree(options, (entry) => optionKindLeaves(entry.key, contracts.get(entry.key))),
  }
}

/** The search request: trimmed product code or null; limit = whole part, at least 1, or null. */
export function buildContractSearchRequest(query: string, productCode?: string | null, limit?: number | null): ContractSearchRequest {
  const code = typeof productCode === 'string' ? productCode.trim() : ''
  return {
    query,
    product_code: code || null,
    limit: typeof limit === 'number' && Number.isFinite(limit) ? Math.max(1, Math.trunc(limit)) : null,
  }
}
