// Catalogue records as the desktop sends them, for the product store and picker tests.
import type { Contract, Product } from '@/shared/events.generated'

/** A tick size the record does not carry at all. */
export const MISSING = Symbol('missing')
const tickMember = (tick: unknown) => (tick === MISSING ? {} : { tick_size: tick })

export const product = (exchange: string, name: string, tick: unknown = 1, extra: Partial<Product> = {}) =>
  ({
    exchange_name: exchange,
    product_name: name,
    ...tickMember(tick),
    product_type: 1,
    option_type: null,
    underlying_product_name: '',
    contract_multiplier: 1,
    gtc_enabled: false,
    ...extra,
  }) as Product
export const contract = (date: string, tick: unknown = 0, extra: Partial<Contract> = {}) =>
  ({ contract_date: date, ...tickMember(tick), expiry_date: null, c_p: null, strike_price: null, contract_term: null, ...extra }) as Contract
