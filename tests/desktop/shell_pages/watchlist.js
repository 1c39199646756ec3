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
  const { report, until, key } = kit

  const panel = () => document.querySelector('[data-test="watchlist-panel"]')
  const pickerInput = () => panel()?.querySelector('.watchlist-panel__picker input')
  const pending = () => document.querySelector('.instrument-tree-select__menu .n-tree-node--pending')?.textContent.trim() ?? null
  // Keys go where the picker's own handlers listen: its selection box, around its input.
  const press = (name) => key(panel().querySelector('.watchlist-panel__picker .n-base-selection'), name)

  const nodeLabels = () => [...document.querySelectorAll('.instrument-tree-select__menu .n-tree-node')].map((node) => node.textContent.trim())

  // Moves the keyboard's place in the menu to the node `label`, once the menu shows it: down,
  // and up again from the end (the search may list more nodes above meanwhile).
  async function arrowTo(label) {
    await until(() => nodeLabels().includes(label), `the node ${label} in the picker menu`)
    const passed = []
    for (const direction of ['ArrowDown', 'ArrowUp']) {
      for (let i = 0; i < 60 && pending() !== label; i++) {
        const before = pending()
        passed.push(before)
        press(direction)
        await kit.pause(50)
        if (before !== null && pending() === before) break
      }
    }
    if (pending() !== label) throw new Error(`the arrows never reached ${label}; passed ${[...new Set(passed)]}`)
  }

  // The menu's contract nodes under the expanded product, in their order.
  const contractNodes = () => nodeLabels().filter((text) => /^\d{4,6}$/.test(text))

  async function pickTwoContracts() {
    const input = await until(pickerInput, 'the picker')
    input.focus()
    press('ArrowDown')
    await until(() => document.querySelector('.instrument-tree-select__menu'), 'the picker menu')
    kit.type(input, 'cu')
    await arrowTo('cu')
    press('ArrowRight')
    const dates = (await until(() => (contractNodes().length >= 2 ? contractNodes() : null), 'the contracts of cu')).slice(0, 2)
    for (const date of dates) {
      await arrowTo(date)
      press('Enter')
    }
    press('Escape')
    return dates
  }

  const lastPrices = () => [...kit.gridRows(panel()).values()].map((cells) => [cells.symbol, cells.lastPrice])

  // Waits until every row's last price has changed `times` times; what each row showed.
  async function ticks(rows, times) {
    const shown = new Map()
    await until(
      () => {
        for (const [symbol, price] of lastPrices()) {
          const seen = shown.get(symbol) ?? []
          if (price && seen.at(-1) !== price) shown.set(symbol, [...seen, price])
        }
        return shown.size === rows && [...shown.values()].every((seen) => seen.length > times)
      },
      'the watchlist to tick',
      60000,
    )
    return Object.fromEntries(shown)
  }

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
    () => `pending ${pending()} | ${(panel() ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 600)}`,
  )
})()
