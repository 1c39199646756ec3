import type { BrokerConnectionRecord } from '@/api/types'

/** The order broker connections are listed in: by display name as people read it, ties by id bytewise. */
export const compareConnections = (a: BrokerConnectionRecord, b: BrokerConnectionRecord): number =>
  a.display_name.localeCompare(b.display_name) || (a.connection_id < b.connection_id ? -1 : a.connection_id > b.connection_id ? 1 : 0)
