// Injected by the shell's test hook before the page scripts that use it: what they share, as
// window.__pageKit. A finding goes out as a JSON line through "test:report"; `until` waits
// for a condition (never a bare pause before a check); the sidebar's entries, buttons and
// grid cells are found by what the trader reads on them.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  // A finding under a window name of the script's choosing (a window whose label is made at run time).
  const reportAs = (window, check, value) => shell.plugin('test:report', { line: JSON.stringify({ window, check, value }) })

  async function until(find, what, limit = 30000) {
    for (let waited = 0; waited < limit; waited += 50) {
      const found = find()
      if (found) return found
      await pause(50)
    }
    throw new Error(`timed out waiting for ${what}`)
  }

  // A file the test serves among its pages once it has seen what the page waits for. Until
  // then the app's own page answers in its place, which is no JSON.
  async function served(name, limit = 60000) {
    for (let waited = 0; waited < limit; waited += 100) {
      const reply = await fetch(`/__test/${name}`).catch(() => null)
      const text = reply?.ok ? await reply.text() : ''
      try {
        return JSON.parse(text)
      } catch {
        await pause(100)
      }
    }
    throw new Error(`timed out waiting for the test's ${name}`)
  }

  const menuItem = (text) =>
    [...document.querySelectorAll('[data-test="sidebar-menu"] .n-menu-item-content')].find((item) => item.textContent.trim() === text)

  // Opens a sidebar entry once the sidebar shows it.
  async function openMenu(text) {
    ;(await until(() => menuItem(text), `the sidebar entry ${text}`)).click()
  }

  const button = (within, text) => [...(within?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === text)

  // The grid rows under `scope`, each as column id → cell text; a row the grid splits into
  // pinned and centre parts is one row.
  function gridRows(scope) {
    const rows = new Map()
    for (const row of scope?.querySelectorAll('.ag-row[row-id]') ?? []) {
      const cells = rows.get(row.getAttribute('row-id')) ?? {}
      for (const cell of row.querySelectorAll('.ag-cell[col-id]')) cells[cell.getAttribute('col-id')] = cell.textContent.trim()
      rows.set(row.getAttribute('row-id'), cells)
    }
    return rows
  }

  async function scrollAcross(scope, left) {
    const across = scope.querySelector('.ag-body-horizontal-scroll-viewport')
    if (across) {
      across.scrollLeft = left
      across.dispatchEvent(new Event('scroll'))
    }
    await pause(100)
  }

  // A grid cell of the row `row` (a selector: '[row-id="…"]', '[row-index="0"]'): the grid
  // draws only the columns in view, so its body is swept across until the cell is drawn.
  // Null when the row or the column is not there within `limit` ms.
  async function drawnCell(scope, row, column, limit = 10000) {
    const cell = () => scope.querySelector(`.ag-row${row} .ag-cell[col-id="${column}"]`)
    for (let waited = 0; !cell() && waited < limit; ) {
      const width = scope.querySelector('.ag-body-horizontal-scroll-viewport')?.scrollWidth ?? 0
      for (let left = 0; !cell() && left <= width; left += 300, waited += 100) await scrollAcross(scope, left)
    }
    return cell()
  }

  // A cell's text, the grid scrolled back afterwards.
  async function cellText(scope, rowId, column) {
    const text = (await drawnCell(scope, `[row-id="${CSS.escape(rowId)}"]`, column))?.textContent.trim() ?? null
    await scrollAcross(scope, 0)
    return text
  }

  // Waits until each of `count` keys read by `read` (pairs of a key and what it shows) has
  // shown `times` changes; what each showed, by key.
  async function changes(read, count, times, what, limit = 60000) {
    const shown = new Map()
    await until(
      () => {
        for (const [name, value] of read()) {
          const seen = shown.get(name) ?? []
          if (value && seen.at(-1) !== value) shown.set(name, [...seen, value])
        }
        return shown.size === count && [...shown.values()].every((seen) => seen.length > times)
      },
      what,
      limit,
    )
    return Object.fromEntries(shown)
  }

  // The depth ladder of a depth window: its priced rows from the highest price down, each as
  // {price, buy, sell, shown} (the price cell's text); none while the ladder is not drawn.
  const ladder = () => document.querySelector('[data-test="dom-ladder"]')
  const ladderBook = () =>
    [...(ladder()?.offsetHeight ? gridRows(ladder()).entries() : [])]
      .filter(([id]) => id.startsWith('dom-'))
      .map(([id, cells]) => ({ price: Number(id.slice(4)), buy: cells.buy, sell: cells.sell, shown: cells.price }))
      .sort((a, b) => b.price - a.price)

  // What an element (the page without one) shows, in short, for a failure's report, with the
  // size of it and of each element around it.
  function textOf(element, length = 600) {
    const sizes = []
    for (let at = element; at; at = at.parentElement) sizes.push(`${at.tagName}.${[...at.classList].join('.')} ${at.offsetWidth}x${at.offsetHeight} ${getComputedStyle(at).display}`)
    return `${(element ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, length)} | ${sizes.join(' < ')}`
  }

  function key(target, name, options = {}) {
    const init = { key: name, bubbles: true, cancelable: true, ...options }
    target.dispatchEvent(new KeyboardEvent('keydown', init))
    target.dispatchEvent(new KeyboardEvent('keyup', init))
  }

  // Text typed into a focused field as the browser would insert it.
  function type(input, text) {
    input.focus()
    input.value = text
    input.dispatchEvent(new Event('input', { bubbles: true }))
  }

  // The instrument picker of a panel (its root element, found by `picker`) used by key events
  // alone: the product typed, its node expanded with the right arrow, its first `count`
  // contracts taken with Enter, the menu closed. Keys go where the picker's own handlers
  // listen: its selection box, around its input. Answers the contract dates taken.
  const pickerMenuNodes = () => [...document.querySelectorAll('.instrument-tree-select__menu .n-tree-node')].map((node) => node.textContent.trim())
  const pickerPending = () => document.querySelector('.instrument-tree-select__menu .n-tree-node--pending')?.textContent.trim() ?? null

  async function pickContracts(picker, product, count) {
    const press = (name) => key(picker().querySelector('.n-base-selection'), name)
    // Moves the keyboard's place in the menu to the node `label`, once the menu shows it:
    // down, and up again from the end (the search may list more nodes above meanwhile).
    async function arrowTo(label) {
      await until(() => pickerMenuNodes().includes(label), `the node ${label} in the picker menu`)
      const passed = []
      for (const direction of ['ArrowDown', 'ArrowUp']) {
        for (let i = 0; i < 60 && pickerPending() !== label; i++) {
          const before = pickerPending()
          passed.push(before)
          press(direction)
          await pause(50)
          if (before !== null && pickerPending() === before) break
        }
      }
      if (pickerPending() !== label) throw new Error(`the arrows never reached ${label}; passed ${[...new Set(passed)]}`)
    }
    // The menu's contract nodes under the expanded product, in their order.
    const contractNodes = () => pickerMenuNodes().filter((text) => /^\d{4,6}$/.test(text))

    const input = await until(() => picker()?.querySelector('input'), 'the picker')
    input.focus()
    press('ArrowDown')
    await until(() => document.querySelector('.instrument-tree-select__menu'), 'the picker menu')
    type(input, product)
    await arrowTo(product)
    press('ArrowRight')
    const dates = (await until(() => (contractNodes().length >= count ? contractNodes() : null), `the contracts of ${product}`)).slice(0, count)
    for (const date of dates) {
      await arrowTo(date)
      press('Enter')
    }
    press('Escape')
    return dates
  }

  // The confirmation of an order action: its text once it shows, and its positive answer (the
  // last of its buttons) pressed.
  async function confirmOrder() {
    const dialog = await until(() => document.querySelector('.order-confirm'), 'the order confirmation')
    const asked = dialog.innerText.replace(/\s+/g, ' ').trim()
    ;[...dialog.querySelectorAll('.n-card__footer button')].at(-1).click()
    return asked
  }

  // The header's theme toggle (from the light theme to the dark one), then "CN" from its language menu.
  async function darkChinese() {
    document.querySelector('[data-test="theme-toggle"]').click()
    document.querySelector('[data-test="language-menu"]').click()
    const chinese = await until(
      () => [...document.querySelectorAll('.n-dropdown-option-body')].find((option) => option.textContent.trim() === 'CN'),
      'the language menu',
    )
    chinese.click()
  }

  const watchlist = () => document.querySelector('[data-test="watchlist-panel"]')

  // In the main window: the watchlist takes the first contract of `product`, the trader
  // clicks its row and the depth button, and the depth window opens on it. Answers the symbol.
  async function openLadderFromWatchlist(product) {
    await until(() => watchlist()?.querySelector('.ag-root'), 'the watchlist grid', 60000)
    await pickContracts(() => watchlist()?.querySelector('.watchlist-panel__picker'), product, 1)
    const [rowId, cells] = await until(() => [...gridRows(watchlist()).entries()].find(([, c]) => c.symbol), 'the watchlist row')
    watchlist().querySelector(`.ag-row[row-id="${CSS.escape(rowId)}"] .ag-cell[col-id="symbol"]`).click()
    watchlist().querySelector('[data-test="open-market-depth"]').click()
    return cells.symbol
  }

  window.__pageKit = {
    shell,
    label,
    pause,
    until,
    served,
    openMenu,
    button,
    gridRows,
    drawnCell,
    cellText,
    key,
    type,
    changes,
    textOf,
    ladder,
    ladderBook,
    pickContracts,
    pickerPending,
    confirmOrder,
    darkChinese,
    watchlist,
    openLadderFromWatchlist,
    report: (check, value) => reportAs(label, check, value),
    reportAs,
    // Runs `steps` once the page has loaded; a step that throws ends the run with "failure",
    // reported under `window`.
    run(steps, shown = () => '', window = label) {
      addEventListener('load', () => steps().catch((error) => reportAs(window, 'failure', `${error} | ${shown()}`.slice(0, 2000))))
    },
    // The simulator's first contract of a product, and the trader's first account.
    async firstContract(product) {
      const contracts = (await shell.invoke('get_contract_list', { products: [product] })).result
      return contracts.contracts_by_product[product][0].contract_date
    },
    async firstAccount() {
      return (await shell.invoke('list_trading_accounts')).result.merged_accounts[0]
    },
  }
})()
