import { call } from './call'
import type {
  BrokerConnectionCreateRequest,
  BrokerConnectionCredentialsUpdateRequest,
  BrokerConnectionIdRequest,
  BrokerConnectionRecord,
} from './types'

export const listBrokerConnections = () => call<BrokerConnectionRecord[]>('list_broker_connections')
export const createBrokerConnection = (req: BrokerConnectionCreateRequest) =>
  call<BrokerConnectionRecord>('create_broker_connection', { req })
export const saveBrokerConnectionPassword = (req: BrokerConnectionCredentialsUpdateRequest) =>
  call<BrokerConnectionRecord>('save_broker_connection_password', { req })
export const connectBrokerConnection = (req: BrokerConnectionIdRequest) =>
  call<BrokerConnectionRecord>('connect_broker_connection', { req })
export const disconnectBrokerConnection = (req: BrokerConnectionIdRequest) =>
  call<BrokerConnectionRecord>('disconnect_broker_connection', { req })
export const removeBrokerConnection = (req: BrokerConnectionIdRequest) => call<null>('remove_broker_connection', { req })
export const getBrokerConnectionProducts = (req: BrokerConnectionIdRequest) =>
  call<unknown[]>('get_broker_connection_products', { req })
