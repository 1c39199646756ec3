// What the confirmation dialog lists for a new order from the ticket: side, instrument,
// account, type, quantity, price and flags, and the TWAP schedule when the order has one.
import type { NewOutrightOrder, NewStrategyOrder } from '@/shared/events.generated'
import type { ConfirmDetail, ConfirmDetailSection, OrderConfirmationOptions } from '@/services/orderActionConfirm'
import { HEDGE_FLAG_OPTIONS } from '@/utils/orderConstants'
import { TWAP_FIELDS } from './twapOrder'

type Translate = (key: string, values?: Record<string, unknown>) => string

const TYPE_KEYS: Readonly<Record<string, string>> = {
  market: 'orderEntryPanel.orderTypes.MKT',
  limit: 'orderEntryPanel.orderTypes.LMT',
  stop: 'orderEntryPanel.orderTypes.STP',
  stop_limit: 'orderEntryPanel.orderTypes.STP_LMT',
  trailing_stop: 'orderEntryPanel.orderTypes.TRAIL',
  twap: 'orders.confirmations.values.twap',
}

const hedgeLabel = (flag: string) => HEDGE_FLAG_OPTIONS.find((o) => o.value === flag)?.label ?? flag
const detail = (t: Translate, key: string, value: string | number): ConfirmDetail => ({ label: t(`orders.confirmations.details.${key}`), value })

function priceText(payload: NewOutrightOrder): string {
  if (!payload.is_fixed_price) return 'MKT'
  return [payload.price1, payload.price2].filter((p) => typeof p === 'number').join(' / ')
}

interface Rows {
  instrument: ConfirmDetail[]
  account: string
  /** Contracts only. */
  price?: string
  hedgeFlag: string
  openClose: string
  sections?: ConfirmDetailSection[]
}

function confirmation(t: Translate, payload: NewOutrightOrder | NewStrategyOrder, rows: Rows): OrderConfirmationOptions {
  const type = t(TYPE_KEYS[payload.order_type] ?? TYPE_KEYS.limit)
  return {
    side: payload.order_side,
    orderTypeLabel: type,
    details: [
      detail(t, 'side', t(`orders.confirmations.values.${payload.order_side}`)),
      ...rows.instrument,
      detail(t, 'account', rows.account),
      detail(t, 'type', type),
      detail(t, 'qty', payload.lots),
      ...(rows.price === undefined ? [] : [detail(t, 'price', rows.price)]),
      detail(t, 'hedgeFlag', rows.hedgeFlag),
      detail(t, 'openClose', rows.openClose),
    ],
    detailSections: rows.sections ?? [],
  }
}

function twapSection(t: Translate, payload: NewOutrightOrder) {
  if (!payload.twap) return []
  const twap = payload.twap as unknown as Record<string, number | boolean>
  const details = TWAP_FIELDS.map((f) => {
    const value = twap[f.wire]
    return { label: t(f.labelKey), value: typeof value === 'boolean' ? t(`orderEntry.twap.values.${value ? 'enabled' : 'disabled'}`) : value }
  })
  return [{ title: t('orderEntry.twap.panelTitle'), details }]
}

const openCloseLabel = (t: Translate) => (value: string) => t(`orderEntryPanel.openClose.${value}`)

export const outrightConfirmation = (t: Translate, payload: NewOutrightOrder): OrderConfirmationOptions =>
  confirmation(t, payload, {
    instrument: [detail(t, 'symbol', [payload.exchange_name, payload.contract_name, payload.contract_date].join('\\'))],
    account: payload.trader_account,
    price: priceText(payload),
    hedgeFlag: hedgeLabel(payload.hedge_flag),
    openClose: openCloseLabel(t)(payload.open_close),
    sections: twapSection(t, payload),
  })

/** Per-leg flags read as one text: the value when every leg has it, else the legs' values in order. */
const legValues = (values: readonly string[], label: (value: string) => string) =>
  new Set(values).size === 1 ? label(values[0]) : values.map(label).join(' / ')

export const strategyConfirmation = (t: Translate, payload: NewStrategyOrder): OrderConfirmationOptions =>
  confirmation(t, payload, {
    instrument: [detail(t, 'strategy', `${payload.contract_name} ${payload.contract_date}`), detail(t, 'legs', payload.trader_accounts.length)],
    account: [...new Set(payload.trader_accounts)].join(', '),
    hedgeFlag: legValues(payload.hedge_flag, hedgeLabel),
    openClose: legValues(payload.open_close, openCloseLabel(t)),
  })
