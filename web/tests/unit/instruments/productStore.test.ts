import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { heldCalls as held, mockShell } from '../mockShell'
import { setNotifier } from '@/errors/notify'
import { useProductStore } from '@/stores/products'
import { buildContractSearchRequest, tickDecimals } from '@/stores/productCatalogue'
import { useTradingAccountStore } from '@/stores/tradingAccounts'
import {
  getCachedStrategyContracts,
  invalidateStrategyContractsCache,
  loadCachedStrategyContracts,
  replaceCachedStrategyContracts,
  resolveStrategyContractTickSize,
} from '@/services/strategyContractSource'
import type { MetadataSnapshot, Product, StrategyContract } from '@/shared/events.generated'
import { contract, MISSING, product } from './records'

const snapshot = (products: Product[], revision = 1): MetadataSnapshot => ({ products, revision, loading_complete: true })

const callsOf = (cmd: string) => mockShell.calls.filter((c) => c.cmd === cmd)

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  setNotifier(null)
  vi.restoreAllMocks()
})

describe('product snapshot loads', () => {
  it('shares an ordinary load; a forced load waits behind it and serves the calls made meanwhile', async () => {
    const replies = held('get_metadata_snapshot')
    const store = useProductStore()
    const first = store.loadProducts()
    const sharing = store.loadProducts()
    const forced = store.loadProducts(true)
    const behindForced = [store.loadProducts(), store.loadProducts(true)]
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    replies[0].resolve(snapshot([product('SHFE', 'ag')], 1))
    await Promise.all([first, sharing])
    expect(store.revision).toBe(1)
    await vi.waitFor(() => expect(replies).toHaveLength(2))
    expect(store.loading).toBe(true)
    replies[1].resolve(snapshot([product('SHFE', 'au')], 2))
    await Promise.all([forced, ...behindForced])
    expect([callsOf('get_metadata_snapshot').length, store.revision, store.loading]).toEqual([2, 2, false])
    expect(store.treeOptions.map((e) => e.children!.map((p) => p.key))).toEqual([['SHFE\\au']])
  })

  it('ensuring asks only while no snapshot is held: a load on its way is shared, an empty one counts, a failed one is asked again', async () => {
    const replies = held('get_metadata_snapshot')
    const store = useProductStore()
    const screens = [store.ensureProducts(), store.ensureProducts()]
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    replies[0].resolve(snapshot([]))
    await Promise.all(screens)
    await store.ensureProducts()
    expect(callsOf('get_metadata_snapshot')).toHaveLength(1)
    store.dehydrate()
    const again = store.ensureProducts()
    await vi.waitFor(() => expect(replies).toHaveLength(2))
    replies[1].reject({ errorCode: 'MD0001', errorMsg: 'down', errorAction: null, errorFields: [] })
    await again
    const retried = store.ensureProducts()
    await vi.waitFor(() => expect(replies).toHaveLength(3))
    replies[2].resolve(snapshot([product('SHFE', 'ag')]))
    await retried
    expect(store.treeOptions.map((e) => e.label)).toEqual(['SHFE'])
  })

  it('a failed load never fails its caller and leaves the error key', async () => {
    mockShell.handle('get_metadata_snapshot', () => {
      throw { errorCode: 'MD0001', errorMsg: 'down', errorAction: null, errorFields: [] }
    })
    const store = useProductStore()
    await expect(store.loadProducts()).resolves.toBeUndefined()
    expect([store.error, store.loading]).toEqual(['failed_to_load_products', false])
    expect(console.error).toHaveBeenCalledWith('[ProductStore] Failed to load products', expect.anything())
  })
})

describe('contracts per product', () => {
  it('two screens asking one product at once make one call, and both go on when it answers', async () => {
    const replies = held('get_contract_list')
    const store = useProductStore()
    store.applySnapshot(snapshot([product('SHFE', 'ag', 1)]))
    const screens = [store.ensureContractsForProduct('SHFE\\ag'), store.ensureContractsForProduct('SHFE\\ag')]
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    expect(replies[0].args).toEqual({ products: ['SHFE\\ag'] })
    expect(store.contractsLoading.has('SHFE\\ag')).toBe(true)
    replies[0].resolve({ contracts_by_product: { 'SHFE\\ag': [contract('2609'), contract('2512')] } })
    await Promise.all(screens)
    expect(store.treeOptions[0].children![0].children!.map((c) => c.key)).toEqual(['SHFE\\ag\\2512', 'SHFE\\ag\\2609'])
    expect(store.contractsLoading.size).toBe(0)
  })

  it('an answer lacking the asked product is kept as empty and not asked again', async () => {
    mockShell.handle('get_contract_list', () => ({ contracts_by_product: { 'SHFE\\cu': 'not a list' } }))
    const store = useProductStore()
    store.applySnapshot(snapshot([product('SHFE', 'ag')]))
    await store.ensureContractsForProduct('SHFE\\ag')
    await store.ensureContractsForProduct('SHFE\\ag')
    expect(callsOf('get_contract_list')).toHaveLength(1)
    expect([...store.contractsByProduct]).toEqual([['SHFE\\ag', []]])
  })

  it.each([
    ['a best-effort call warns and returns', true],
    ['any other call fails', false],
  ])('when the load fails %s', async (_, bestEffort) => {
    const failure = { errorCode: 'MD0007', errorMsg: 'timeout', errorAction: null, errorFields: [] }
    mockShell.handle('get_contract_list', () => {
      throw failure
    })
    const store = useProductStore()
    const asked = store.ensureContractsForProduct('SHFE\\ag', { bestEffort, context: 'watchlist' })
    if (bestEffort) await expect(asked).resolves.toBeUndefined()
    else await expect(asked).rejects.toBe(failure)
    expect(console.error).toHaveBeenCalledWith('[ProductStore] Failed to load contracts', failure)
    expect(vi.mocked(console.warn).mock.calls).toEqual(
      bestEffort
        ? [['[ProductStore] Best-effort contract preload failed', { productCode: 'SHFE\\ag', context: 'watchlist', error: failure }]]
        : [],
    )
    expect(store.contractsByProduct.has('SHFE\\ag')).toBe(false)
  })

  it('a snapshot without a product drops its contracts and ticks', async () => {
    mockShell.handle('get_contract_list', (args: any) => ({ contracts_by_product: { [args.products[0]]: [contract('2609', 0.5)] } }))
    const store = useProductStore()
    store.applySnapshot(snapshot([product('SHFE', 'ag'), product('SHFE', 'au')]))
    await store.ensureContractsForProduct('SHFE\\ag')
    await store.ensureContractsForProduct('SHFE\\au')
    const before = store.tickMetadataRevision
    store.applySnapshot(snapshot([product('SHFE', 'au')], 2))
    expect([...store.contractsByProduct.keys()]).toEqual(['SHFE\\au'])
    expect([...store.contractTickSizeById.keys()]).toEqual(['SHFE\\au\\2609'])
    expect([store.resolveTickSize('SHFE\\ag\\2609'), store.resolvePriceDecimals('SHFE\\ag\\2609')]).toEqual([null, null])
    expect(store.tickMetadataRevision).toBe(before + 1)
  })
})

describe('tick sizes and decimals', () => {
  it.each([
    [0.5, 1],
    [0.25, 2],
    [5, 0],
    [0.1, 1],
    [0.0005, 4],
    [0.2 + 0.1, 1],
    [1e-12, 8],
    [0.00000001, 8],
  ])('tick %d has %d decimals', (tick, decimals) => expect(tickDecimals(tick)).toBe(decimals))

  // Product ticks 0, negative, missing or not a number give no entry; a contract without a
  // tick of its own takes its product's; a contract row without a date is skipped.
  it.each([
    ['own tick', 1, [contract('2609', 0.25)], 'SHFE\\ag\\2609', 0.25, 2],
    ['tick 0 takes the product tick', 0.5, [contract('2609', 0)], 'SHFE\\ag\\2609', 0.5, 1],
    ['no tick takes the product tick', 5, [contract('2609', MISSING)], 'SHFE\\ag\\2609', 5, 0],
    ['product tick 0, no entry', 0, [contract('2609', 0)], 'SHFE\\ag\\2609', null, null],
    ['negative product tick, no entry', -1, [contract('2609', -2)], 'SHFE\\ag\\2609', null, null],
    ['product tick not a number', '0.5', [contract('2609')], 'SHFE\\ag\\2609', null, null],
    ['product tick missing', MISSING, [contract('2609')], 'SHFE\\ag\\2609', null, null],
    ['blank date skipped', 1, [contract('  ', 0.5)], 'SHFE\\ag\\', 1, 0],
    ['padded date trimmed', 1, [contract(' 2609 ', 0.5)], 'SHFE\\ag\\2609', 0.5, 1],
    ['unloaded contract takes the product tick', 0.25, [], 'SHFE\\ag\\2701', 0.25, 2],
    ['a product key', 0.25, [], 'SHFE\\ag', 0.25, 2],
    ['no product segment', 0.25, [], 'SHFE', null, null],
  ])('%s', async (_, productTick, contracts, id, tick, decimals) => {
    mockShell.handle('get_contract_list', () => ({ contracts_by_product: { 'SHFE\\ag': contracts } }))
    const store = useProductStore()
    store.applySnapshot(snapshot([product('SHFE', 'ag', productTick)]))
    await store.ensureContractsForProduct('SHFE\\ag')
    expect([store.resolveTickSize(id), store.resolvePriceDecimals(id)]).toEqual([tick, decimals])
  })

  it('padded names key the product as the desktop does', async () => {
    mockShell.handle('get_contract_list', () => ({ contracts_by_product: { 'SHFE\\ag': [contract('2609', 0.5)] } }))
    const store = useProductStore()
    store.applySnapshot(snapshot([product(' SHFE ', 'ag\t', 1), product(' ', '', 1)]))
    await store.ensureContractsForProduct('SHFE\\ag')
    expect(callsOf('get_contract_list')[0].args).toEqual({ products: ['SHFE\\ag'] })
    expect(store.treeOptions).toEqual([
      { label: 'SHFE', key: 'SHFE', isLeaf: false, children: [
        { label: 'ag', key: 'SHFE\\ag', isLeaf: false, children: [{ label: '2609', key: 'SHFE\\ag\\2609', isLeaf: true }] },
      ] },
    ])
    expect(store.tickDecimalsByContractId.get('SHFE\\ag\\2609')).toBe(1)
  })
})

describe('instrument trees', () => {
  it('orders exchanges and products ignoring case and accents, and keeps option products apart', async () => {
    mockShell.handle('get_contract_list', () => ({
      contracts_by_product: {
        'DCE\\m_o': [contract('2609C3000', 0, { c_p: 'put' }), contract('2609P3000', 0, { c_p: 'put' })],
      },
    }))
    const store = useProductStore()
    store.applySnapshot(
      snapshot([
        product('SHFE', 'cu'),
        product('ice', 'eb'),
        product('ice', 'Éa'),
        product('DCE', 'm_o', 1, { underlying_product_name: 'm' }),
        product('DCE', 'b', 1, { product_type: 3 }),
        product('CZCE', 'SR_O', 1, { option_type: 'euro' }),
      ]),
    )
    await store.ensureContractsForProduct('DCE\\m_o')
    const shape = (tree: any[]): any[] => tree.map((n) => (n.children ? { [n.key]: shape(n.children) } : n.key))
    expect(shape(store.treeOptions)).toEqual([
      { CZCE: [{ 'CZCE\\SR_O': [] }] },
      { DCE: [{ 'DCE\\b': [] }, { 'DCE\\m_o': ['DCE\\m_o\\2609C3000', 'DCE\\m_o\\2609P3000'] }] },
      { ice: [{ 'ice\\Éa': [] }, { 'ice\\eb': [] }] },
      { SHFE: [{ 'SHFE\\cu': [] }] },
    ])
    expect(shape(store.optionTreeOptions)).toEqual(shape(store.treeOptions).slice(0, 2))
    expect(shape(store.optionKindTreeOptions)).toEqual([
      { CZCE: [{ 'CZCE\\SR_O': ['CZCE\\SR_O\\call', 'CZCE\\SR_O\\put'] }] },
      { DCE: [{ 'DCE\\b': ['DCE\\b\\call', 'DCE\\b\\put'] }, { 'DCE\\m_o': ['DCE\\m_o\\put'] }] },
    ])
    expect(store.optionKindTreeOptions[0].children![0].children!.map((n) => n.label)).toEqual(['Call', 'Put'])
  })
})

describe('contract search requests', () => {
  it.each([
    ['au', undefined, 0.7, { query: 'au', product_code: null, limit: 1 }],
    ['au', ' SHFE\\au ', 250.9, { query: 'au', product_code: 'SHFE\\au', limit: 250 }],
    [' au ', '  ', undefined, { query: ' au ', product_code: null, limit: null }],
    ['au', null, Number.NaN, { query: 'au', product_code: null, limit: null }],
    ['au', null, -3, { query: 'au', product_code: null, limit: 1 }],
  ])('%j in %j with limit %d', async (query, code, limit, request) => {
    expect(buildContractSearchRequest(query, code, limit)).toEqual(request)
    mockShell.handle('search_contracts', () => [])
    await useProductStore().searchContracts(query, code, limit)
    expect(callsOf('search_contracts')[0].args).toEqual({ req: request })
  })
})

describe('trading accounts', () => {
  it("merges ' A ', 'A' and '' into one account and ignores an older revision", async () => {
    const replies = held('list_trading_accounts')
    const store = useTradingAccountStore()
    const newer = store.load()
    const older = store.load()
    await vi.waitFor(() => expect(replies).toHaveLength(2))
    replies[0].resolve({ revision: 4, merged_accounts: [' A ', 'A', ''], accounts_by_connection: { c1: { a: ['A'] } } })
    await newer
    replies[1].resolve({ revision: 3, merged_accounts: ['B'], accounts_by_connection: {} })
    await older
    expect([store.accounts, store.revision, store.accountsByConnection]).toEqual([['A'], 4, { c1: { a: ['A'] } }])
  })
})

describe('strategy contract mirror generations', () => {
  const list = (name: string) => [{ contract_name: name, contract_date: '2609', tick_size: 0.5 }] as StrategyContract[]
  beforeEach(() => invalidateStrategyContractsCache())

  it('one load per generation; a list arriving after a change of generation is not cached and its caller gets the cache', async () => {
    const replies = held('strategy_contract_list')
    const first = loadCachedStrategyContracts()
    expect(loadCachedStrategyContracts()).toBe(first)
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    replaceCachedStrategyContracts(list('KEPT'))
    const second = loadCachedStrategyContracts()
    expect(second).not.toBe(first)
    replies[0].resolve({ contracts: list('LATE') })
    expect(await first).toEqual(list('KEPT'))
    expect(getCachedStrategyContracts()).toEqual(list('KEPT'))
    await vi.waitFor(() => expect(replies).toHaveLength(2))
    replies[1].resolve({ st_group: 'g' })
    expect(await second).toEqual([])
    expect(getCachedStrategyContracts()).toEqual([])
    expect(resolveStrategyContractTickSize('STRATEGY\\KEPT\\2609', list('KEPT'))).toBe(0.5)
    expect(resolveStrategyContractTickSize('STRATEGY\\KEPT\\2609', [{ ...list('KEPT')[0], tick_size: 0 }])).toBeUndefined()
  })
})
