// Orders from the depth ladder: the one-click actions, the shared form they take their
// quantity and flags from, the new-order request they build, and the cancel and amend of the
// working orders shown as badges. Everything goes through the order service (confirmation,
// audit, command); a refused click says why on the console and to the trader.
import { reactive } from 'vue'
import type { NewOutrightOrder, Order, OutrightOrderRequest } from '@/shared/events.generated'
import { t } from '@/i18n'
import { OrderService } from '@/services/orderService'
import type { OrderAuditRequestContext } from '@/services/orderAudit'
import { nextClientOrderId } from '@/services/clientOrderId'
import { showTradingNotice } from '@/errors/notify'
import { useAuthStore } from '@/stores/auth'
import { outrightConfirmation } from '@/components/order-entry/orderConfirmRows'
import { buildAmendRequest, numberOrNull } from '@/components/orders/orderLifecycleRequests'
import { existingOrderConfirmation } from '@/components/orders/orderConfirmationDetails'
import { orderAuditFields } from '@/components/orders/orderRowActions'
import {
  UI_TO_CANONICAL_ORDER_TYPE,
  UI_TO_CANONICAL_TIME_IN_FORCE,
  resolveCanonicalHedgeFlag,
  resolveCanonicalOpenClose,
  type UiOrderType,
  type UiTimeInForce,
} from '@/utils/orderConstants'

export const DOM_ENTRY_POINT = 'market_depth'

export type DomOrderAction =
  | 'take_ask_l1'
  | 'join_bid_l1'
  | 'buy_mkt'
  | 'buy_limit_price'
  | 'take_bid_l1'
  | 'join_ask_l1'
  | 'sell_mkt'
  | 'sell_limit_price'

type PriceSource = 'bestAsk' | 'bestBid' | 'market' | 'row'

const ACTIONS: Readonly<Record<DomOrderAction, { side: 'buy' | 'sell'; price: PriceSource }>> = {
  take_ask_l1: { side: 'buy', price: 'bestAsk' },
  join_bid_l1: { side: 'buy', price: 'bestBid' },
  buy_mkt: { side: 'buy', price: 'market' },
  buy_limit_price: { side: 'buy', price: 'row' },
  take_bid_l1: { side: 'sell', price: 'bestBid' },
  join_ask_l1: { side: 'sell', price: 'bestAsk' },
  sell_mkt: { side: 'sell', price: 'market' },
  sell_limit_price: { side: 'sell', price: 'row' },
}

/** The ladder form every ladder of the page shares. */
export interface DomOrderForm {
  qty: number | null
  orderType: UiOrderType
  tif: UiTimeInForce
  hedgeFlag: string
  openClose: string
}

let form: DomOrderForm | null = null

/** The page's one ladder form, made on first use: 5 lots, limit, day, speculate, auto. */
export function useDomOrderFormState(): DomOrderForm {
  return (form ??= reactive<DomOrderForm>({ qty: 5, orderType: 'LMT', tif: 'DAY', hedgeFlag: 'speculate', openClose: 'auto' }))
}

export interface DomOrderInput {
  contractId: string | null | undefined
  account: string | null | undefined
  quantity: unknown
  orderType: string
  tif: string
  hedgeFlag: unknown
  openClose: unknown
  price?: number | null
  bestBid?: number | null
  bestAsk?: number | null
}

/** Why a click sent nothing; each has its console line and its notice text. */
export type DomRefusal = 'missing' | 'price' | 'bestAsk' | 'bestBid' | 'quantity'

export const REFUSAL_LOG_LINES: Readonly<Record<DomRefusal, string>> = {
  missing: '[DomOrder] Missing symbol or accountId',
  price: '[DomOrder] price not available for explicit limit action',
  bestAsk: '[DomOrder] bestAsk not available for action',
  bestBid: '[DomOrder] bestBid not available for action',
  quantity: '[DomOrder] Invalid quantity for DOM order',
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

/** EXCHANGE\CONTRACT\DATE: the first segment, the second (the whole id without one), the third (empty without one). */
export function splitDomContract(id: string): Pick<NewOutrightOrder, 'exchange_name' | 'contract_name' | 'contract_date'> {
  const parts = id.split('\\')
  return { exchange_name: parts[0], contract_name: parts.length > 1 ? parts[1] : id, contract_date: parts[2] ?? '' }
}

function priceFor(source: PriceSource, input: DomOrderInput): number | DomRefusal {
  switch (source) {
    case 'market':
      return 0
    case 'row':
      return finite(input.price) ? input.price : 'price'
    default:
      return finite(input[source]) ? (input[source] as number) : source
  }
}

/** The new order a ladder action stands for, or why none can be sent. */
export function buildDomOrder(action: DomOrderAction, input: DomOrderInput, clientOrderId: string): NewOutrightOrder | DomRefusal {
  const contract = (input.contractId ?? '').trim()
  const account = (input.account ?? '').trim()
  if (!contract || !account) return 'missing'
  const { side, price: source } = ACTIONS[action]
  const price = priceFor(source, input)
  if (typeof price === 'string') return price
  const lots = input.quantity
  if (!finite(lots) || lots <= 0) return 'quantity'
  const uiType = source === 'market' ? 'MKT' : input.orderType
  const orderType = UI_TO_CANONICAL_ORDER_TYPE[uiType as UiOrderType] ?? 'limit'
  return {
    trader_account: account,
    ...splitDomContract(contract),
    order_type: orderType,
    time_in_force: UI_TO_CANONICAL_TIME_IN_FORCE[input.tif as UiTimeInForce] ?? 'day',
    order_side: side,
    lots,
    price1: price,
    price2: null,
    open_close: resolveCanonicalOpenClose(input.openClose),
    hedge_flag: resolveCanonicalHedgeFlag(input.hedgeFlag),
    client_order_id: clientOrderId,
    is_fixed_price: orderType !== 'market',
  }
}

/** The ladder's audit context: the signed-in user, the entry point and channel, then the caller's own fields. */
export function domAuditContext(extra: OrderAuditRequestContext = {}): OrderAuditRequestContext {
  return { actorUsername: useAuthStore().user?.username ?? null, entryPoint: DOM_ENTRY_POINT, requestChannel: 'frontend_command', ...extra }
}

function refuse(reason: DomRefusal): void {
  console.warn(REFUSAL_LOG_LINES[reason])
  showTradingNotice({ kind: 'warning', title: t('dom.notSent.title'), content: t(`dom.notSent.${reason}`), duration: 4000, closable: true })
}

const report = (failure: unknown) => console.warn('[DomOrder] order request failed', failure)

/** Sends a ladder action's new order; settles when the order service is done or nothing was sent. */
export async function sendDomOrder(action: DomOrderAction, input: DomOrderInput, audit: OrderAuditRequestContext = {}): Promise<void> {
  const built = buildDomOrder(action, input, nextClientOrderId(useAuthStore().username))
  if (typeof built === 'string') return refuse(built)
  const request: OutrightOrderRequest = { action: { action_type: 'add', payload: built } }
  await OrderService.sendOutrightOrderRequest(request, { confirmation: () => outrightConfirmation(t, built), auditContext: domAuditContext(audit) }).catch(report)
}

/** Cancels a badge's order; an order the store does not hold is named by its key alone. */
export async function cancelDomOrder(key: string, order: Order | undefined, audit: OrderAuditRequestContext & { symbol?: unknown }): Promise<void> {
  const request: OutrightOrderRequest = { action: { action_type: 'cancel', payload: { client_order_id: key } } }
  const context = order ? { ...domAuditContext(audit), ...orderAuditFields(order) } : domAuditContext({ ...audit, clientOrderId: key })
  await OrderService.sendOutrightOrderRequest(request, {
    confirmation: () => (order ? existingOrderConfirmation(order) : { count: 1 }),
    auditContext: context,
  }).catch(report)
}

/** Moves a badge's order to a new price, its other terms unchanged. */
export async function amendDomOrder(order: Order, price: number, audit: OrderAuditRequestContext): Promise<void> {
  const price2 = numberOrNull(order.price2)
  const built = buildAmendRequest(order, { lots: numberOrNull(order.lots), price1: price, price2 })
  if (!built) return
  await OrderService.sendOrderLifecycleRequest(built, {
    confirmation: () => existingOrderConfirmation(order, { price1: price, price2 }),
    auditContext: { ...domAuditContext(audit), ...orderAuditFields(order) },
  }).catch(report)
}

export type LadderCellColumn = 'buy' | 'price' | 'sell'

export interface LadderClick {
  action: DomOrderAction
  price: number
  /** A right click on an empty cell sends a stop whatever the form's type. */
  orderType?: UiOrderType
}

/**
 * What a press on a ladder cell sends: a left click on Bids or Asks a limit at the row's
 * price, a right click on an empty Bids or Asks cell a stop there; anything else nothing.
 */
export function ladderClick(column: LadderCellColumn, row: { price: number; buy: string; sell: string } | null | undefined, button: 'left' | 'right'): LadderClick | null {
  if (column === 'price' || !row || !finite(row.price)) return null
  const action: DomOrderAction = column === 'buy' ? 'buy_limit_price' : 'sell_limit_price'
  if (button === 'left') return { action, price: row.price }
  return row[column] ? null : { action, price: row.price, orderType: 'STP' }
}
