import type { BrokerConnectionRecord } from '@/api/types'
import { currentLanguage } from '@/i18n'

/** The order broker connections are listed in: by display name as people of the page's language read it, ties by id bytewise. */
export const compareConnections = (a: BrokerConnectionRecord, b: BrokerConnectionRecord): number =>
  a.display_name.localeCompare(b.display_name, currentLanguage()) || (a.connection_id < b.connection_id ? -1 : a.connection_id > b.connection_id ? 1 : 0)
