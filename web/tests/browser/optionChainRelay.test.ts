// The option chain on the real desktop commands: vk-cmdhost with the real Ostrel worker on
// the Zelk simulator, the page's commands relayed to it and its events relayed back. Picking
// an option product with the keyboard subscribes the greeks of its first term, and the
// simulator's moving prices fill the rows with implied volatilities and greeks.
import { describe, expect, it } from 'vitest'
import { relayBuilt, useRelayedPage } from './cmdhostRelay'
import { pickInTree, tabTo } from './keyboard'

const TEST_MS = 180_000

describe.skipIf(!relayBuilt())('the option chain against vk-cmdhost', () => {
  const relayed = useRelayedPage('tests/browser/pages/option-chain.html', { events: true })

  it('fills the first term of an option product with live greeks', async () => {
    const { page } = await relayed.open({ width: 1400, height: 820 })
    await page.waitForFunction(() => 'optionChainPage' in window)
    await tabTo(page, '[data-test="option-chain-picker"]')
    await pickInTree(page, ['KMX', 'au_o'])
    await page.waitForSelector('[data-panel-component="options"] .ag-row[row-id]')
    await expect.poll(() => relayed.host.calls.filter((cmd) => cmd === 'md_greeks_subscribe_symbols').length).toBeGreaterThan(0)
    // some strike near the money gets an implied volatility from the simulator's prices
    const ivs = () =>
      page.$$eval('[data-panel-component="options"] .ag-cell[col-id="callImpVol"], [data-panel-component="options"] .ag-cell[col-id="putImpVol"]', (cells) =>
        cells.map((c) => Number(c.textContent)).filter((v) => Number.isFinite(v) && v > 0),
      )
    await expect.poll(ivs, { timeout: 90_000 }).not.toHaveLength(0)
    await page.screenshot({ path: `${__dirname}/../../test-artifacts/option-screens/chain-live.png` })
  }, TEST_MS)
})
