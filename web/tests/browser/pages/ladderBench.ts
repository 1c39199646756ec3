// What the ladder benchmarks share: a mock shell that answers the ladder's market-data,
// metadata and account commands, and the real ladder of one contract mounted while `mounted`
// holds.
import { createApp, h, type Ref } from 'vue'
import { createPinia, type Pinia } from 'pinia'
import { createMockShell, type MockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import DomPriceLadder from '@/components/dom/DomPriceLadder.vue'

export const LADDER_CONTRACT = 'BENCH\\LADDER\\202701'
export const LADDER_ACCOUNT = 'ACC1'

export function ladderBenchShell(): MockShell {
  const shell = createMockShell()
  for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility', 'md_dom_subscribe_symbols', 'md_dom_unsubscribe_symbols', 'md_dom_set_visibility']) {
    shell.handle(cmd, () => 'success')
  }
  shell.handle('md_price_decimals_snapshot', () => ({}))
  shell.handle('get_metadata_snapshot', () => ({ products: [], revision: 1, loading_complete: true }))
  shell.handle('list_trading_accounts', () => ({ revision: 1, merged_accounts: [LADDER_ACCOUNT], accounts_by_connection: {} }))
  return shell
}

export function mountLadder(mounted: Ref<boolean>): Pinia {
  const pinia = createPinia()
  createApp({
    render: () =>
      h('div', { style: 'height: 760px; width: 320px' }, [
        mounted.value
          ? h(DomPriceLadder, {
              contractId: LADDER_CONTRACT,
              accountId: LADDER_ACCOUNT,
              visible: true,
              source: { kind: 'window', source: 'bench', primaryId: 'market-depth', subId: 'market-depth' },
              audit: {},
            })
          : null,
      ]),
  })
    .use(pinia)
    .use(i18n)
    .mount('#app')
  installDesignTokens()
  return pinia
}
