export { getContractList, getMetadataSnapshot, searchContracts } from '@/shared/events.generated'
