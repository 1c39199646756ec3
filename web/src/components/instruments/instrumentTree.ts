// The instrument picker's tree work: the local filter and its expanded keys, the desktop's
// search results as a tree and their merge into the local one, the multiple-selection rules,
// and keeping strategy contracts and selected contracts in the tree.
import type { TreeSelectOption } from 'naive-ui'
import type { ContractSearchItemDto, StrategyContract } from '@/shared/events.generated'
import { byLabel, byText, KEY_SEPARATOR, type InstrumentTreeNode } from '@/stores/productCatalogue'
import { isContractSymbol, STRATEGY_EXCHANGE, strategyInstrumentKey } from './instrumentLabels'

export type InstrumentKey = string | number

/** The tree as the component kit's tree select takes it (same fields, looser type). */
export const asTreeSelectOptions = (tree: readonly InstrumentTreeNode[]) => tree as unknown as TreeSelectOption[]

/** Trimmed, then upper-case. */
export const normalizeSearchPattern = (pattern: string): string => pattern.trim().toUpperCase()

/** Upper-case without backslashes, '/', '_', '-' and white space: 'shfe\\au 2501' → 'SHFEAU2501'. */
const SEPARATORS = /[\\/_\-\s]+/g
export const compactSearchText = (value: string): string => value.toUpperCase().replace(SEPARATORS, '')

interface Query {
  normalized: string
  compact: string
}

const queryOf = (pattern: string): Query | null => {
  const normalized = normalizeSearchPattern(pattern)
  return normalized ? { normalized, compact: compactSearchText(normalized) } : null
}

const matchesText = (value: string, query: Query): boolean =>
  value.toUpperCase().includes(query.normalized) || compactSearchText(value).includes(query.compact)

const exchangeMatches = (exchange: InstrumentTreeNode, query: Query) => matchesText(`${exchange.label} ${exchange.key}`, query)

/** A product's search forms, made once per product node and reused by every keystroke. */
interface ProductForms {
  upper: string
  /** Its compact label. */
  own: string
  /** Exchange-compact + product-compact. */
  joined: string
}

/** A contract's forms: its upper-case label, and its compact candidates in one text. */
interface ContractForms {
  upper: string
  compact: string
  /**
   * Its compact label, product + label and exchange + product + label (and, for a
   * six-character label starting with "20", the same with its last four characters, so
   * 'au2501' finds the 202501 leaf), joined by a character no query holds.
   */
  candidates: string
}

const productForms = new WeakMap<InstrumentTreeNode, ProductForms>()
const contractForms = new WeakMap<readonly InstrumentTreeNode[], { joined: string; forms: ContractForms[] }>()
const CANDIDATE_SEPARATOR = '\0'

function formsOfProduct(exchange: InstrumentTreeNode, product: InstrumentTreeNode): ProductForms {
  const joined = compactSearchText(String(exchange.key)) + compactSearchText(product.label)
  const held = productForms.get(product)
  if (held && held.joined === joined) return held
  const forms = { upper: product.label.toUpperCase(), own: compactSearchText(product.label), joined }
  productForms.set(product, forms)
  return forms
}

function formsOfContracts(product: ProductForms, contracts: readonly InstrumentTreeNode[]): ContractForms[] {
  const held = contractForms.get(contracts)
  if (held && held.joined === product.joined) return held.forms
  const forms = contracts.map((contract) => {
    const compact = compactSearchText(contract.label)
    let candidates = compact + CANDIDATE_SEPARATOR + product.own + compact + CANDIDATE_SEPARATOR + product.joined + compact
    if (compact.length === 6 && compact.startsWith('20')) {
      const short = compact.slice(2)
      candidates += CANDIDATE_SEPARATOR + short + CANDIDATE_SEPARATOR + product.own + short + CANDIDATE_SEPARATOR + product.joined + short
    }
    return { upper: contract.label.toUpperCase(), compact, candidates }
  })
  contractForms.set(contracts, { joined: product.joined, forms })
  return forms
}

const labelMatches = (forms: { upper: string; compact: string }, query: Query) =>
  forms.compact.includes(query.compact) || (query.normalized !== query.compact && forms.upper.includes(query.normalized))

const copyOf = (node: InstrumentTreeNode, children = node.children): InstrumentTreeNode =>
  children ? { ...node, children: [...children] } : { ...node }

/** The tree narrowed to what the typed text names; kept nodes are copies. */
export function filterLocalTreeOptions(tree: readonly InstrumentTreeNode[], pattern: string): InstrumentTreeNode[] {
  const query = queryOf(pattern)
  if (!query) return tree as InstrumentTreeNode[]
  const kept: InstrumentTreeNode[] = []
  for (const exchange of tree) {
    const exchangeMatch = exchangeMatches(exchange, query)
    if (!exchange.children) {
      if (exchangeMatch) kept.push(copyOf(exchange))
      continue
    }
    if (exchangeMatch) {
      kept.push(copyOf(exchange, exchange.children.map((product) => copyOf(product))))
      continue
    }
    const products: InstrumentTreeNode[] = []
    for (const product of exchange.children) {
      const forms = formsOfProduct(exchange, product)
      const productMatch =
        forms.upper.includes(query.normalized) || forms.own.includes(query.compact) || forms.joined.includes(query.compact)
      if (productMatch) products.push(copyOf(product))
      if (productMatch || !product.children?.length) continue
      const contractForms = formsOfContracts(forms, product.children)
      const contracts = product.children.filter(
        (_, i) => labelMatches(contractForms[i], query) || contractForms[i].candidates.includes(query.compact),
      )
      if (contracts.length) products.push(copyOf(product, contracts))
    }
    if (products.length) kept.push(copyOf(exchange, products))
  }
  return kept
}

/** The exchanges and products to open for the typed text: a contract match opens both. */
export function collectSearchExpandedKeys(tree: readonly InstrumentTreeNode[], pattern: string): InstrumentKey[] {
  const query = queryOf(pattern)
  const keys = new Set<InstrumentKey>()
  if (!query) return []
  for (const exchange of tree) {
    const exchangeMatch = exchangeMatches(exchange, query)
    for (const product of exchange.children ?? []) {
      const forms = formsOfProduct(exchange, product)
      const productMatch =
        labelMatches({ upper: forms.upper, compact: forms.own }, query) ||
        (!exchangeMatch && forms.joined.includes(query.compact))
      const contracts = product.children ?? []
      const contractForms = contracts.length ? formsOfContracts(forms, contracts) : []
      const contractMatch = contractForms.some(
        (contract) =>
          labelMatches(contract, query) || (!exchangeMatch && !productMatch && contract.candidates.includes(query.compact)),
      )
      if (contractMatch) keys.add(exchange.key).add(product.key)
      else if (productMatch) keys.add(exchange.key)
    }
  }
  return [...keys]
}

/** The desktop's search results as an exchange → product → contract tree. */
export function toSearchTreeOptions(
  results: readonly Pick<ContractSearchItemDto, 'contract_id' | 'product_code'>[],
  formatExchangeLabel: (exchange: string) => string,
): InstrumentTreeNode[] {
  const exchanges = new Map<string, Map<string, { name: string; leaves: Map<string, InstrumentTreeNode> }>>()
  for (const item of results) {
    const id = typeof item.contract_id === 'string' ? item.contract_id.trim() : ''
    const code = typeof item.product_code === 'string' ? item.product_code.trim() : ''
    const [exchange = '', name = ''] = code.split(KEY_SEPARATOR).map((segment) => segment.trim())
    const date = id.split(KEY_SEPARATOR).pop()?.trim() ?? ''
    if (!id || !exchange || !name || !date) continue
    let products = exchanges.get(exchange)
    if (!products) exchanges.set(exchange, (products = new Map()))
    let product = products.get(code)
    if (!product) products.set(code, (product = { name, leaves: new Map() }))
    if (!product.leaves.has(id)) product.leaves.set(id, { label: date, key: id, isLeaf: true })
  }
  return [...exchanges.keys()].sort(byText).map((exchange) => {
    const products = exchanges.get(exchange)!
    return {
      label: formatExchangeLabel(exchange),
      key: exchange,
      isLeaf: false,
      children: [...products.keys()].sort(byText).map((code) => {
        const { name, leaves } = products.get(code)!
        const children = [...leaves.values()].sort((a, b) => a.label.localeCompare(b.label))
        return { label: name, key: code, isLeaf: false, children }
      }),
    }
  })
}

/** Local exchanges first; remote products and contracts the local tree lacks are added. */
export function mergeSearchTreeOptions(
  local: readonly InstrumentTreeNode[],
  remote: readonly InstrumentTreeNode[],
): InstrumentTreeNode[] {
  const merged = local.map((exchange) => copyOf(exchange, exchange.children?.map((product) => copyOf(product))))
  const byKey = new Map(merged.map((exchange) => [exchange.key, exchange]))
  for (const remoteExchange of remote) {
    const exchange = byKey.get(remoteExchange.key)
    if (!exchange) {
      const added = copyOf(remoteExchange)
      merged.push(added)
      byKey.set(added.key, added)
      continue
    }
    const products = (exchange.children ??= [])
    for (const remoteProduct of remoteExchange.children ?? []) {
      const product = products.find((candidate) => candidate.key === remoteProduct.key)
      if (!product) {
        products.push(copyOf(remoteProduct))
        continue
      }
      const leaves = (product.children ??= [])
      const held = new Set(leaves.map((leaf) => leaf.key))
      for (const leaf of remoteProduct.children ?? []) if (!held.has(leaf.key)) leaves.push(leaf)
    }
  }
  return merged.sort(byLabel)
}

/** The keys with a product and its exchange opened. */
export function keysWithProductExpanded(keys: readonly InstrumentKey[], productKey: string): InstrumentKey[] {
  const next = [...keys]
  for (const key of [productKey.split(KEY_SEPARATOR)[0], productKey]) if (!next.includes(key)) next.push(key)
  return next
}

/**
 * The tree as the drop-down draws it: a closed node keeps an empty child list (it can still
 * be opened) unless it holds a chosen contract, so the kit indexes the open branches and the
 * chosen values rather than every contract of every product.
 */
export function visibleTreeOptions(
  tree: readonly InstrumentTreeNode[],
  expandedKeys: readonly InstrumentKey[],
  selected: readonly InstrumentKey[],
): InstrumentTreeNode[] {
  const open = new Set(expandedKeys)
  const chosen = selected.map(String)
  const holdsChosen = (key: InstrumentKey) => chosen.some((id) => id.startsWith(`${key}${KEY_SEPARATOR}`))
  const visible = (nodes: readonly InstrumentTreeNode[]): InstrumentTreeNode[] =>
    nodes.map((node) => {
      if (!node.children?.length) return node
      return open.has(node.key) || holdsChosen(node.key) ? { ...node, children: visible(node.children) } : { ...node, children: [] }
    })
  return visible(tree)
}

/** The leaf keys in display order (depth first). */
export function leafKeysOf(tree: readonly InstrumentTreeNode[]): InstrumentKey[] {
  const keys: InstrumentKey[] = []
  const walk = (nodes: readonly InstrumentTreeNode[]) => {
    for (const node of nodes) {
      if (node.isLeaf) keys.push(node.key)
      else if (node.children) walk(node.children)
    }
  }
  walk(tree)
  return keys
}

/** The keys from one to the other inclusive, in display order; null when either is not shown. */
export function getInstrumentRangeBetweenKeys(
  leafKeys: readonly InstrumentKey[],
  from: InstrumentKey,
  to: InstrumentKey,
): InstrumentKey[] | null {
  const start = leafKeys.indexOf(from)
  const end = leafKeys.indexOf(to)
  if (start < 0 || end < 0) return null
  return leafKeys.slice(Math.min(start, end), Math.max(start, end) + 1)
}

export interface SelectModifiers {
  shift: boolean
  ctrl: boolean
  meta: boolean
}

/** Shift picks a range from the anchor, Ctrl (or Meta) toggles, a plain pick replaces. */
export function applyInstrumentMultiSelectRules(
  current: readonly InstrumentKey[],
  picked: InstrumentKey,
  anchor: InstrumentKey | null,
  modifiers: SelectModifiers,
  leafKeys: readonly InstrumentKey[],
): { selection: InstrumentKey[]; anchor: InstrumentKey } {
  const adding = modifiers.ctrl || modifiers.meta
  let selection: InstrumentKey[]
  if (modifiers.shift && anchor !== null) {
    const range = getInstrumentRangeBetweenKeys(leafKeys, anchor, picked)
    if (!range) selection = [picked]
    else selection = adding ? [...current, ...range.filter((key) => !current.includes(key))] : range
  } else if (adding) {
    selection = current.includes(picked) ? current.filter((key) => key !== picked) : [...current, picked]
  } else {
    selection = [picked]
  }
  return { selection, anchor: picked }
}

/** Strategy contracts under the exchange node "STRATEGY", names and dates trimmed, no repeats. */
export function mergeStrategyInstrumentTreeOptions(
  tree: readonly InstrumentTreeNode[],
  strategies: readonly Pick<StrategyContract, 'contract_name' | 'contract_date'>[],
  exchangeLabel: string,
): InstrumentTreeNode[] {
  const next = [...tree]
  const at = next.findIndex((node) => node.key === STRATEGY_EXCHANGE)
  const exchange =
    at >= 0 ? copyOf(next[at], next[at].children ?? []) : { label: exchangeLabel, key: STRATEGY_EXCHANGE, isLeaf: false, children: [] }
  if (at >= 0) next[at] = exchange
  else next.push(exchange)
  for (const strategy of strategies) {
    const name = typeof strategy.contract_name === 'string' ? strategy.contract_name.trim() : ''
    const date = typeof strategy.contract_date === 'string' ? strategy.contract_date.trim() : ''
    if (!name || !date) continue
    insertLeaf(exchange, STRATEGY_EXCHANGE + KEY_SEPARATOR + name, name, strategyInstrumentKey({ contract_name: name, contract_date: date }), date)
  }
  return next
}

/**
 * Every selected contract the tree does not show (one found by the desktop's search) is put
 * back under its exchange and product, so the chosen value stays visible after the search.
 */
export function preserveSelectedInstrumentOptions(
  tree: readonly InstrumentTreeNode[],
  selected: readonly InstrumentKey[],
  formatExchangeLabel: (exchange: string) => string,
): InstrumentTreeNode[] {
  const shown = new Set(leafKeysOf(tree))
  const missing = selected.filter((key): key is string => typeof key === 'string' && !shown.has(key) && isContractSymbol(key))
  if (!missing.length) return tree as InstrumentTreeNode[]
  const next = [...tree]
  for (const key of missing) {
    const [exchangeName, productName, date] = key.split(KEY_SEPARATOR)
    let at = next.findIndex((node) => node.key === exchangeName)
    if (at < 0) at = next.push({ label: formatExchangeLabel(exchangeName), key: exchangeName, isLeaf: false, children: [] }) - 1
    const exchange = copyOf(next[at], next[at].children ?? [])
    next[at] = exchange
    insertLeaf(exchange, exchangeName + KEY_SEPARATOR + productName, productName, key, date)
  }
  return next
}

/** Adds a leaf under the product of an exchange node (a copy the caller owns). */
function insertLeaf(exchange: InstrumentTreeNode, productKey: string, productLabel: string, key: string, label: string): void {
  const products = exchange.children!
  let at = products.findIndex((node) => node.key === productKey)
  if (at < 0) at = products.push({ label: productLabel, key: productKey, isLeaf: false, children: [] }) - 1
  const product = copyOf(products[at], products[at].children ?? [])
  products[at] = product
  if (!product.children!.some((leaf) => leaf.key === key)) product.children!.push({ label, key, isLeaf: true })
}
