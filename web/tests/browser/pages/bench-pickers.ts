// The product store and the instrument picker over a catalogue of 2,000 products with 20
// contracts each (40,000 contracts), answered by a stand-in bridge. Each measure runs beside
// its floor in the same page:
//   window.benchPickers.apply(runs)     snapshot applied (tick maps and three trees) against
//                                       JSON.parse of the snapshot plus one grouping pass
//   window.benchPickers.filter(runs)    one-character local filter of the tree against a bare
//                                       Array.filter over the same labels
//   window.benchPickers.longTasks()     main-thread tasks over 50 ms seen so far (typing is
//                                       driven by the harness, into the mounted picker)
import { createApp, h } from 'vue'
import { createPinia } from 'pinia'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import { useProductStore } from '@/stores/products'
import { compactSearchText, filterLocalTreeOptions } from '@/components/instruments/instrumentTree'
import InstrumentSelect from '@/components/instruments/InstrumentSelect.vue'

const PRODUCTS = 2_000
const CONTRACTS = 20
const EXCHANGES = ['CFX', 'DCE', 'GFX', 'INE', 'SHFE', 'ZCE']

const dates = Array.from({ length: CONTRACTS }, (_, i) => `${2026 + Math.floor((6 + i) / 12)}${String(((6 + i) % 12) + 1).padStart(2, '0')}`)
const products = Array.from({ length: PRODUCTS }, (_, i) => ({
  exchange_name: EXCHANGES[i % EXCHANGES.length],
  product_name: `${String.fromCharCode(97 + (i % 26))}${String.fromCharCode(97 + ((i / 26) % 26))}${i}`,
  tick_size: [0.5, 1, 0.2, 0.01][i % 4],
  product_type: i % 10 === 0 ? 2 : 1,
  option_type: null,
  underlying_product_name: '',
  contract_multiplier: 10,
  gtc_enabled: false,
}))
const snapshotText = JSON.stringify({ products, revision: 1, loading_complete: true })
const key = (p: (typeof products)[number]) => `${p.exchange_name}\\${p.product_name}`
const contractsByProduct = Object.fromEntries(
  products.map((p) => [key(p), dates.map((date) => ({ contract_date: date, tick_size: 0, expiry_date: null, c_p: null, strike_price: null, contract_term: null }))]),
)
const contractIds = products.flatMap((p) => dates.map((date) => `${key(p)}\\${date}`))

const shell = createMockShell()
shell.handle('get_metadata_snapshot', () => JSON.parse(snapshotText))
shell.handle('get_contract_list', () => ({ contracts_by_product: contractsByProduct }))
shell.handle('get_mode_manifest', () => ({ mode_id: 'vj', mode_type: 'vj', brand: { product_name: 'P', name: 'N', logo: '' }, features: {} }))
// The desktop's ranked search, roughly: ids whose compact form holds the query, at most 100.
shell.handle('search_contracts', (args: any) => {
  const query = compactSearchText(args.req.query)
  const found = []
  for (const id of contractIds) {
    if (!compactSearchText(id).includes(query)) continue
    found.push({ contract_id: id, product_code: id.split('\\').slice(0, 2).join('\\') })
    if (found.length === args.req.limit) break
  }
  return found
})
installShell(shell)
installDesignTokens()

const pinia = createPinia()
createApp({ render: () => h('div', { id: 'picker', style: 'padding:16px' }, [h(InstrumentSelect)]) }).use(pinia).use(i18n).mount('#app')
const store = useProductStore(pinia)

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
function timed(work: () => unknown): number {
  const start = performance.now()
  work()
  return performance.now() - start
}

/** The floor: the snapshot parsed, and its products and held contracts grouped in one pass. */
function parseAndGroup(): unknown {
  const parsed = JSON.parse(snapshotText)
  const grouped: Record<string, Record<string, string[]>> = {}
  for (const p of parsed.products) {
    const byProduct = (grouped[p.exchange_name] ??= {})
    byProduct[p.product_name] = (store.contractsByProduct.get(key(p)) ?? []).map((c) => c.contract_date)
  }
  return grouped
}

const longTasks: number[] = []
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longTasks.push(entry.duration)
}).observe({ type: 'longtask', buffered: true })

let ready: Promise<void> | null = null
const prepare = () =>
  (ready ??= (async () => {
    await store.loadProducts()
    await store.ensureContractsForProduct(key(products[0]))
  })())

Object.assign(window, {
  benchPickers: {
    async apply(runs: number) {
      await prepare()
      const ours: number[] = []
      const floor: number[] = []
      for (let i = 0; i < runs; i++) {
        floor.push(timed(parseAndGroup))
        ours.push(timed(() => store.applySnapshot(JSON.parse(snapshotText))))
      }
      const leaves = store.treeOptions.reduce((n, e) => n + e.children!.reduce((m, p) => m + (p.children?.length ?? 0), 0), 0)
      return { ours: median(ours), floor: median(floor), leaves }
    },
    async filter(runs: number) {
      await prepare()
      const tree = store.treeOptions
      const labels: string[] = []
      for (const exchange of tree) {
        labels.push(exchange.label)
        for (const product of exchange.children ?? []) {
          labels.push(product.label)
          for (const contract of product.children ?? []) labels.push(contract.label)
        }
      }
      const ours: number[] = []
      const floor: number[] = []
      for (let i = 0; i < runs; i++) {
        const letter = 'abcdefghijklmnopqrstuvwxyz0123456789'[i % 36]
        floor.push(timed(() => labels.filter((label) => label.toUpperCase().includes(letter.toUpperCase()))))
        ours.push(timed(() => filterLocalTreeOptions(tree, letter)))
      }
      return { ours: median(ours), floor: median(floor), worst: Math.max(...ours), labels: labels.length }
    },
    ready: () => prepare(),
    longTasks: () => [...longTasks],
  },
})
