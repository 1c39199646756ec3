// Injected by the shell's test hook before the page scripts that use it: what they share, as
// window.__pageKit. A finding goes out as a JSON line through "test:report"; `until` waits
// for a condition (never a bare pause before a check); the sidebar's entries, buttons and
// grid cells are found by what the trader reads on them.
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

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
    report: (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) }),
    // Runs `steps` once the page has loaded; a step that throws ends the run with "failure".
    run(steps, shown = () => '') {
      window.addEventListener('load', () =>
        steps().catch((error) => this.report('failure', `${error} | ${shown()}`.slice(0, 2000))),
      )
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
