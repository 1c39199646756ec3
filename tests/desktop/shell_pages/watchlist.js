// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// main window's watchlist used by key events alone. The picker gets the product "cu" typed,
// its first two contracts chosen with Enter, and the rows tick with the simulator's prices.
// Another sidebar entry hides the watchlist; once the test has seen the simulator release
// the contracts (it serves /__test/released.json), the watchlist is shown again and ticks
// anew. The footer's system monitor, opened from its badge by focus, shows the hops of the
// last price. Reports as JSON lines through "test:report".
(() => {
  const kit = window.__pageKit
  if (kit.label !== 'main') return
  const { report, until } = kit

  const panel = kit.watchlist
  const pickTwoContracts = () => kit.pickContracts(() => panel()?.querySelector('.watchlist-panel__picker'), 'cu', 2)

  const lastPrices = () => [...kit.gridRows(panel()).values()].map((cells) => [cells.symbol, cells.lastPrice])

  const ticks = (rows, times) => kit.changes(lastPrices, rows, times, 'the watchlist to tick')

  async function systemMonitor() {
    const badge = await until(() => document.querySelector('[data-test="system-monitor-badge"]'), 'the system monitor badge')
    badge.focus()
    const hops = await until(() => {
      const text = document.querySelector('[data-test="latency-last"]')?.innerText.replace(/\s+/g, ' ').trim() ?? ''
      return text.includes('emit→fe') ? text : null
    }, 'the hops in the system monitor')
    const summary = document.querySelector('[data-test="latency-summary"]')?.innerText.replace(/\s+/g, ' ').trim()
    return { load: document.querySelector('[data-test="system-load"]')?.innerText.trim(), hops, summary }
  }

  kit.run(
    async () => {
      await until(() => panel()?.querySelector('.ag-root'), 'the watchlist grid', 60000)
      const dates = await pickTwoContracts()
      await until(() => lastPrices().length === 2, 'two watchlist rows')
      await report('rows', lastPrices().map(([symbol]) => symbol))
      await report('ticking', await ticks(2, 2))
      await report('monitor', await systemMonitor())
      document.activeElement?.blur()

      await kit.openMenu('Orders')
      await until(() => !panel() || panel().offsetParent === null, 'the watchlist to leave the screen')
      await report('hidden', dates)
      await kit.served('released.json')
      await kit.openMenu('Dashboard')
      await until(() => panel()?.offsetParent, 'the watchlist back on screen')
      await report('shownAgain', await ticks(2, 1))
      await report('done', true)
    },
    () => `pending ${kit.pickerPending()} | ${(panel() ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 600)}`,
  )
})()
