export {
  connectBrokerConnection,
  createBrokerConnection,
  disconnectBrokerConnection,
  getBrokerConnectionProducts,
  listBrokerConnections,
  removeBrokerConnection,
  saveBrokerConnectionPassword,
} from '@/shared/events.generated'
