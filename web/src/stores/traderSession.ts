// One trader's session as the page's stores see it: every store that holds a trader's data
// is filled when a session starts and emptied when it ends, so nothing of one trader reaches
// the next. The sign-in store runs both.
import { useBrokerConnectionStore } from './brokerConnections'
import { useOrderAuditStore } from './orderAudit'
import { usePanelStateStore } from '@/panels/panelStateStore'
import { useProductStore } from './products'
import { useTradingAccountStore } from './tradingAccounts'
import { useWsConnectionStore } from './wsConnection'
import { useOrdersStore } from './orders'
import { useTradeFillStore } from './tradeFills'
import { useTraderPositionStore } from './traderPositions'
import { useOrderAlertStore } from './orderAlerts'

export interface TraderDataStore {
  /** Loads what the store holds from a session's start on; never rejects. */
  hydrate(): Promise<void>
  /** Forgets the trader's data, replies still on their way included. */
  dehydrate(): void
}

const traderStores = (): TraderDataStore[] => [
  useTradingAccountStore(),
  useBrokerConnectionStore(),
  useProductStore(),
  useOrderAuditStore(),
  useWsConnectionStore(),
  usePanelStateStore(),
  useOrdersStore(),
  useTradeFillStore(),
  useTraderPositionStore(),
  useOrderAlertStore(),
]

export async function hydrateTraderStores(): Promise<void> {
  await Promise.all(traderStores().map((store) => store.hydrate()))
}

export function dehydrateTraderStores(): void {
  for (const store of traderStores()) store.dehydrate()
}
