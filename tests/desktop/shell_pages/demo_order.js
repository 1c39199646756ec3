// Injected by the shell's test hook, in the demo run after the sign-in: the main window
// places a market order for one lot of the simulator's first TGX\tb contract on the
// trader's first account, follows its updates until it is filled, then hands in a burst of
// order audit events. Reports the acknowledgement, the statuses seen, how many audit events
// were accepted, and "done", as JSON lines through "test:report".
(() => {
  const shell = window.__KELVO_SHELL__
  const label = shell.metadata.currentWindow.label
  if (label !== 'main') return
  const report = (check, value) => shell.plugin('test:report', { line: JSON.stringify({ window: label, check, value }) })
  const clientOrderId = `demo|${Date.now()}`
  const burst = 2000

  function filledUpdates() {
    const statuses = []
    let resolveFilled
    const filled = new Promise((resolve) => (resolveFilled = resolve))
    const stopped = shell.listen('trade:orders', (payload) => {
      const order = payload?.order?.order
      if (order?.client_order_id !== clientOrderId) return
      statuses.push(order.status)
      if (order.status === 'filled') resolveFilled()
    })
    const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error(`not filled: ${statuses}`)), 30000))
    return { statuses, stopped, filled: Promise.race([filled, timeout]) }
  }

  async function placeOrder() {
    const accounts = (await shell.invoke('list_trading_accounts')).result.merged_accounts
    const contracts = (await shell.invoke('get_contract_list', { products: ['TGX\\tb'] })).result
    const contractDate = contracts.contracts_by_product['TGX\\tb'][0].contract_date
    const updates = filledUpdates()
    await updates.stopped
    const payload = {
      trader_account: accounts[0], exchange_name: 'TGX', contract_name: 'tb', contract_date: contractDate,
      order_type: 'market', time_in_force: 'day', order_side: 'buy', lots: 1, price1: 0, open_close: 'open',
      hedge_flag: 'speculate', client_order_id: clientOrderId, is_fixed_price: false,
    }
    await report('ack', await shell.invoke('outright_order_ops', { orderRequest: { action: { action_type: 'add', payload } } }))
    await updates.filled
    await report('statuses', updates.statuses)
  }

  async function auditBurst() {
    const timestampMs = Date.now()
    const answers = await Promise.all(
      Array.from({ length: burst }, (_, i) =>
        shell.invoke('append_order_audit_event', {
          event: { auditId: `demo-burst-${i}`, timestampMs, action: 'submit', status: 'sent', source: 'frontend', qty: 1 },
        }),
      ),
    )
    await report('accepted', answers.filter((answer) => answer?.result != null).length)
  }

  window.addEventListener('load', () => {
    placeOrder()
      .then(auditBurst)
      .then(() => report('done', true))
      .catch((error) => report('failure', error instanceof Error ? String(error) : error))
  })
})()
