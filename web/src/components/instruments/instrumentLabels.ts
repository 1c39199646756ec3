// Keys and labels of instruments as every screen shows them: the STRATEGY exchange in the
// page's language, contract symbols split into their segments.
import { t } from '@/i18n'
import { KEY_SEPARATOR, type InstrumentTreeNode } from '@/stores/productCatalogue'
import { STRATEGY_EXCHANGE, buildStrategyContractSourceKey } from '@/services/strategyContractSource'

export { STRATEGY_EXCHANGE }

/** The localised strategy label for "STRATEGY", else the exchange itself. */
export const formatInstrumentExchangeLabel = (exchange: string): string =>
  exchange === STRATEGY_EXCHANGE ? t('instrument.exchange.strategy') : exchange

/** A contract id, trimmed, with a leading STRATEGY segment localised. */
export function formatInstrumentContractLabel(id: string): string {
  const trimmed = id.trim()
  const [first, ...rest] = trimmed.split(KEY_SEPARATOR)
  return first === STRATEGY_EXCHANGE && rest.length
    ? [formatInstrumentExchangeLabel(first), ...rest].join(KEY_SEPARATOR)
    : trimmed
}

/** The tree with each exchange node labelled in the page's language. */
export const localizeInstrumentTreeOptions = (tree: readonly InstrumentTreeNode[]): InstrumentTreeNode[] =>
  tree.map((node) => ({ ...node, label: formatInstrumentExchangeLabel(String(node.key)) }))

/** What the search compares of a node: its label, a space and its key. */
export const instrumentTreeNodeSearchText = (node: Pick<InstrumentTreeNode, 'label' | 'key'>): string => `${node.label} ${node.key}`

/** EXCHANGE\PRODUCT of a symbol, or the trimmed symbol when it has fewer segments. */
export function symbolToProductCode(symbol: string): string {
  const segments = symbol.trim().split(KEY_SEPARATOR)
  return segments.length >= 2 ? segments[0] + KEY_SEPARATOR + segments[1] : symbol.trim()
}

/** The option whose value is the symbol, else the first of the symbol's product. */
export function findInstrumentBySymbol<T extends { value: string }>(options: readonly T[], symbol: string): T | undefined {
  const wanted = symbol.trim()
  const code = symbolToProductCode(wanted)
  return (
    options.find((option) => option.value.trim() === wanted) ??
    options.find((option) => symbolToProductCode(option.value) === code)
  )
}

/** Exactly three segments, none blank: EXCHANGE\PRODUCT\DATE. */
export function isContractSymbol(symbol: string): boolean {
  const segments = symbol.split(KEY_SEPARATOR)
  return segments.length === 3 && segments.every((segment) => segment.trim() !== '')
}

/** A strategy item's key: its own when it is already a STRATEGY key, else STRATEGY\NAME\DATE. */
export function strategyInstrumentKey(item: { key?: string; contract_name: string; contract_date: string }): string {
  return item.key?.startsWith(STRATEGY_EXCHANGE + KEY_SEPARATOR) ? item.key : buildStrategyContractSourceKey(item)
}
