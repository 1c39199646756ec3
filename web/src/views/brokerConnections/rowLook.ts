// How a connection row shows its state.
import type { BrokerConnectionStatus, NetworkEndpoint } from '@/api/types'

/** How long the note of a connect that worked stays. */
export const CONNECT_NOTIFICATION_MS = 2500

export type StatusTagType = 'success' | 'error' | 'warning' | 'default'

const TAG_TYPES: Partial<Record<BrokerConnectionStatus, StatusTagType>> = { connected: 'success', failed: 'error', connecting: 'warning' }

export const statusTagType = (status: BrokerConnectionStatus): StatusTagType => TAG_TYPES[status] ?? 'default'

export const endpointText = (endpoint: NetworkEndpoint): string => `${endpoint.ip}:${endpoint.port}`
