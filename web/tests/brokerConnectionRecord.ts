// A broker connection as the program lists it: a configured demo CQG connection that
// each test changes where it matters.
import type { BrokerConnectionRecord } from '@/api/types'
import { DEMO_API_HOST } from '@/views/brokerConnections/addForm'

export const brokerConnectionRecord = (over: Partial<BrokerConnectionRecord> = {}): BrokerConnectionRecord => ({
  connection_id: 'cqg-desk',
  adapter_kind: 'cqg',
  display_name: 'Desk',
  broker_username: 'ann',
  api_endpoint: { ip: DEMO_API_HOST, port: 443 },
  environment: 'demo',
  credentials_ready: true,
  enabled: false,
  status: 'configured',
  rtt_ms: null,
  discovered_accounts: [],
  last_error: null,
  ...over,
})
