// Injected by the shell's test hook: in the main window of the demo run, the trader opens
// the order entry panel on the nearest copper contract and the first trading account,
// declines one confirmation, then buys 1 lot through the best ask and confirms, and reads
// the order's trail in the audit panel until the simulator's fill shows. The last
// "list_workspaces" before the order marks, among the answered calls, the moment the
// declined confirmation closed. Reports as JSON lines through "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label !== 'main') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function until(find, what, limit = 30000) {
    for (let waited = 0; waited < limit; waited += 100) {
      const found = find()
      if (found) return found
      await pause(100)
    }
    throw new Error(`timed out waiting for ${what}`)
  }

  // The simulator lists each future's next months; the first is the month after this one.
  function nearestContract() {
    const now = new Date()
    const next = now.getUTCFullYear() * 12 + now.getUTCMonth() + 1
    return `KMX\\cu\\${Math.floor(next / 12)}${String((next % 12) + 1).padStart(2, '0')}`
  }

  const menuItem = (text) =>
    [...document.querySelectorAll('[data-test="sidebar-menu"] .n-menu-item-content')].find((item) => item.textContent.includes(text))
  const panel = (component) => document.querySelector(`[data-panel-component="${component}"]`)
  const button = (within, text) => [...(within?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === text)
  const activeWorkspace = async () => (await shell.invoke('list_workspaces')).result.find((w) => w.isActive)?.workspaceId ?? 'default'

  // The ticket's kept state is written at the program, then the window loads again: a
  // window reads its panels' kept states once, when it loads.
  const stored = 'order-entry-test:ticket'

  async function keepTicket() {
    const contract = nearestContract()
    const account = (await shell.invoke('list_trading_accounts')).result.merged_accounts[0]
    await shell.invoke('update_panel_ui_state', {
      dto: {
        label,
        workspaceId: await activeWorkspace(),
        dockviewKey: 'order-entry',
        panelId: 'order-entry',
        componentName: 'orderpanel',
        uiState: { type: 'order-entry', view: { selectedInstrumentId: contract, selectedAccountId: account } },
      },
    })
    sessionStorage.setItem(stored, JSON.stringify({ contract, account }))
    location.reload()
  }

  async function run() {
    await until(() => menuItem('Order Entry'), 'the sidebar')
    if (!sessionStorage.getItem(stored)) return keepTicket()
    const { contract, account } = JSON.parse(sessionStorage.getItem(stored))
    menuItem('Order Entry').click()
    const buy = await until(() => {
      const found = document.querySelector('[data-testid="order-buy"]')
      const price = document.querySelector('[data-testid="order-price"] input')?.value
      return found && !found.disabled && price ? found : null
    }, 'a ticket ready to buy', 60000)
    await report('ticket', { contract, account, price: document.querySelector('[data-testid="order-price"] input').value })

    buy.click()
    await until(() => document.querySelector('.order-confirm'), 'the confirmation')
    button(document.querySelector('.order-confirm'), 'Cancel').click()
    await until(() => !document.querySelector('.order-confirm'), 'the declined confirmation to close')
    await activeWorkspace()
    await report('declined', true)

    // Five ticks through the best ask, so that the order still fills after the market moved.
    button(panel('orderpanel'), 'Best Ask').click()
    await pause(200)
    const price = document.querySelector('[data-testid="order-price"] input')
    price.focus()
    price.value = String(Number(price.value) + 50)
    price.dispatchEvent(new Event('input', { bubbles: true }))
    price.blur()
    await pause(200)
    buy.click()
    await until(() => document.querySelector('.order-confirm'), 'the confirmation')
    document.querySelector('.order-confirm .n-button--success-type').click()
    await report('confirmed', document.querySelector('[data-testid="order-price"] input').value)

    ;(await until(() => menuItem('Audit Events'), 'the audit entry')).click()
    const rows = await until(
      () => {
        const found = [...document.querySelectorAll('[data-panel-component="auditevents"] .ag-row')].map((row) =>
          ['action', 'status', 'symbol'].map((column) => row.querySelector(`[col-id="${column}"]`)?.textContent ?? ''),
        )
        return found.some(([action, status]) => action === 'update' && status === 'filled') ? found : null
      },
      'the filled update in the audit panel',
      60000,
    )
    await report('audit', rows)
    await report('done', true)
  }

  // What the ticket showed when a step timed out, for the failure's report.
  const shown = (component) => panel(component)?.innerText.replace(/\s+/g, ' ').slice(0, 600) ?? `no ${component} panel`
  const ticketText = () => `${shown('orderpanel')} | ${shown('auditevents')}`

  window.addEventListener('load', () => run().catch((error) => report('failure', `${error} | ${ticketText()}`)))
})()
