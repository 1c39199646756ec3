import { call } from './call'

export const getMetadataSnapshot = () => call<unknown>('get_metadata_snapshot')
export const getContractList = (products: string[]) => call<unknown>('get_contract_list', { products })
export const searchContracts = (req: unknown) => call<unknown[]>('search_contracts', { req })
