// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// main window's blotter as a trader uses it. A market order for one lot of the simulator's
// first TGX\tb contract, placed through the order command, ends among the completed orders
// as filled, with its fill under "Trade Fills" and its position under "Positions". A buy
// limit far below the market rests among the live orders and is cancelled from the grid: its
// row selected, "Cancel Selected", "Confirm". The test holds that cancel at the simulator
// beyond the order alert's time-out, so the row flashes and the window notifies the trader
// before the order shows cancelled. Reports as JSON lines through "test:report".
(() => {
  const kit = window.__pageKit
  if (kit.label !== 'main') return
  const { shell, report, until, pause } = kit
  const product = 'TGX\\tb'

  const panel = (component) => document.querySelector(`[data-panel-component="${component}"]`)
  const orderRows = (rowId) => [...(panel('orders')?.querySelectorAll(`.ag-row[row-id="${CSS.escape(rowId)}"]`) ?? [])]
  const sectionOf = (rowId) => orderRows(rowId)[0]?.closest('[data-section]')?.dataset.section ?? null
  const section = (key) => panel('orders')?.querySelector(`[data-section="${key}"]`)

  // The updates of the orders placed here, by client order id, as the stream delivers them.
  const updates = new Map()
  const listening = shell.listen('trade:orders', (payload) => {
    const order = payload?.order?.order
    if (updates.has(order?.client_order_id)) updates.get(order.client_order_id).push(order)
  })

  async function place(clientOrderId, type, price1) {
    updates.set(clientOrderId, [])
    const payload = {
      trader_account: await kit.firstAccount(), exchange_name: 'TGX', contract_name: 'tb', contract_date: await kit.firstContract(product),
      order_type: type, time_in_force: 'day', order_side: 'buy', lots: 1, price1, open_close: 'open',
      hedge_flag: 'speculate', client_order_id: clientOrderId, is_fixed_price: false,
    }
    return shell.invoke('outright_order_ops', { orderRequest: { action: { action_type: 'add', payload } } })
  }

  // The sections the order's row was drawn in, each change once, until it shows in `last`.
  async function sectionsUntil(rowId, last, what) {
    const seen = []
    await until(() => {
      const now = sectionOf(rowId)
      if (now && seen.at(-1) !== now) seen.push(now)
      return now === last
    }, what)
    return seen
  }

  const statuses = (clientOrderId) => updates.get(clientOrderId).map((order) => order.status)

  async function marketOrder() {
    const id = `blotter-market|${Date.now()}`
    const ack = await place(id, 'market', 0)
    const sections = await sectionsUntil(id, 'completed', 'the market order among the completed orders')
    await until(() => statuses(id).includes('filled'), 'the fill on the stream')
    const orderId = updates.get(id).at(-1).order_id
    await report('market', { ack, statuses: statuses(id), sections, status: await kit.cellText(section('completed'), id, 'status') })
    return orderId
  }

  async function fillAndPosition(orderId) {
    await kit.openMenu('Trade Fills')
    // The run's first fill; its order id lies beyond the columns in view.
    const [fillId, fill] = await until(() => [...kit.gridRows(panel('trades')).entries()][0], 'the fill under Trade Fills')
    await report('fill', { ...fill, order_id: await kit.cellText(panel('trades'), fillId, 'order_id'), expected_order_id: orderId })
    await kit.openMenu('Positions')
    const contractDate = await kit.firstContract(product)
    const position = await until(
      // The moving figures are drawn by a cell component of their own, a moment after the row.
      () => [...kit.gridRows(panel('positions')).values()].find((cells) => cells.product === 'tb' && cells.contractDate === contractDate && cells.net),
      'the position under Positions',
    )
    await report('position', position)
  }

  async function cancelRestingLimit() {
    await kit.openMenu('Orders')
    const id = `blotter-limit|${Date.now()}`
    // Far below the market but inside the day's limits: the order rests.
    await place(id, 'limit', 100)
    await sectionsUntil(id, 'live', 'the limit order among the live orders')
    await until(() => statuses(id).includes('working'), 'the working update')
    await report('resting', { statuses: statuses(id), status: await kit.cellText(section('live'), id, 'status') })

    const checkbox = await until(() => orderRows(id).map((row) => row.querySelector('.ag-selection-checkbox input')).find(Boolean), 'the row checkbox')
    checkbox.click()
    const cancelSelected = section('live').querySelector('[data-role="cancel-selected"]')
    await until(() => !cancelSelected.disabled, 'Cancel Selected enabled')
    cancelSelected.click()
    await report('confirmed', await kit.confirmOrder())

    // The simulator holds the cancel: past the time-out the row flashes and a notice shows.
    const notice = await until(
      () => [...document.querySelectorAll('.n-notification')].map((n) => n.innerText.replace(/\s+/g, ' ').trim()).find((text) => text.includes('Order alert')),
      'the order alert notice',
      20000,
    )
    await until(() => orderRows(id).some((row) => row.classList.contains('orders-row--alert')), 'the alert flash on the row')
    await report('alert', { notice, flashing: true })

    await sectionsUntil(id, 'completed', 'the cancelled order among the completed orders')
    await until(() => statuses(id).includes('cancelled'), 'the cancelled update')
    // The expected update ends the alert: the row stops flashing.
    await until(() => !orderRows(id).some((row) => row.classList.contains('orders-row--alert')), 'the flash to end', 10000)
    await report('cancelled', { statuses: statuses(id), status: await kit.cellText(section('completed'), id, 'status') })
  }

  kit.run(
    async () => {
      await listening
      await kit.openMenu('Orders')
      await until(() => section('live')?.querySelector('.ag-root') && section('completed')?.querySelector('.ag-root'), 'the orders grids')
      await fillAndPosition(await marketOrder())
      await cancelRestingLimit()
      await report('done', true)
    },
    () => (panel('orders') ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 800),
  )
})()
