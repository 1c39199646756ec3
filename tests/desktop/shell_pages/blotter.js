// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// main window's blotter as a trader uses it. A market order for one lot of the simulator's
// first TGX\tb contract, placed through the order command, ends among the completed orders
// as filled, with its fill under "Trades" and its position under "Positions".
// The main window then opens the orders screen in a pop-out, "blotter-pop", too. Two buy
// limits far below the market rest among the live orders and are cancelled from the grid:
// their rows selected, "Cancel Selected", "Confirm". The test holds the cancels at the
// simulator beyond the order alert's time-out, so both rows flash in both windows while only
// the main window notifies the trader. Once the test has photographed that, the pop-out
// acknowledges the first order's alert from its row: its flash ends in both windows, and the
// second row flashes on until its cancelled update ends its alert.
// The windows tell each other their steps on a broadcast channel; each reports its findings
// as JSON lines through "test:report".
(() => {
  const kit = window.__pageKit
  const POP_OUT = 'blotter-pop'
  if (kit.label !== 'main' && kit.label !== POP_OUT) return
  const { shell, report, until } = kit
  const product = 'TGX\\tb'

  const panel = (component) => document.querySelector(`[data-panel-component="${component}"]`)
  const orderRows = (rowId) => [...(panel('orders')?.querySelectorAll(`.ag-row[row-id="${CSS.escape(rowId)}"]`) ?? [])]
  const sectionOf = (rowId) => orderRows(rowId)[0]?.closest('[data-section]')?.dataset.section ?? null
  const section = (key) => panel('orders')?.querySelector(`[data-section="${key}"]`)
  const flashing = (rowId) => orderRows(rowId).some((row) => row.classList.contains('orders-row--alert'))
  const notices = () => [...document.querySelectorAll('.n-notification')].map((n) => n.innerText.replace(/\s+/g, ' ').trim())
  const gridsShown = () => section('live')?.querySelector('.ag-root') && section('completed')?.querySelector('.ag-root')
  // The window as the test photographs it: no transition running (notices slide in) and two frames drawn since.
  async function settled() {
    await until(() => !document.getAnimations().some((animation) => animation instanceof CSSTransition), 'the transitions to end')
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
  }

  // The other window's steps, kept as they come: a step told before it is awaited is not lost.
  const channel = new BroadcastChannel('blotter-test')
  const told = []
  channel.addEventListener('message', ({ data }) => told.push(data))
  const tell = (step, details = {}) => channel.postMessage({ step, ...details })
  const toldOf = (step, limit) => until(() => told.find((message) => message.step === step), `the step ${step} of the other window`, limit)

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
    await kit.openMenu('Trades')
    // The run's first fill; its order id lies beyond the columns in view.
    const [fillId, fill] = await until(() => [...kit.gridRows(panel('trades')).entries()][0], 'the fill under Trades')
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

  // The orders screen in a pop-out on the right, clear of the main window's grids and of
  // its notifications in the bottom-right corner.
  async function openPopOut() {
    const panels = { orders: [{ id: 'orders-table', title: 'Orders', component: 'orders' }] }
    await shell.invoke('open_window', {
      request: { label: POP_OUT, url: '/popup?layoutKey=orders', x: 960, y: 60, width: 940, height: 600, dockviewPanels: panels },
    })
    await toldOf('ready', 60000)
  }

  async function restingLimit(name) {
    const id = `${name}|${Date.now()}`
    // Far below the market but inside the day's limits: the order rests.
    await place(id, 'limit', 100)
    await sectionsUntil(id, 'live', `${name} among the live orders`)
    await until(() => statuses(id).includes('working'), `the working update of ${name}`)
    return id
  }

  async function cancelRestingLimits() {
    await kit.openMenu('Orders')
    await openPopOut()
    const ids = [await restingLimit('blotter-limit-a'), await restingLimit('blotter-limit-b')]
    await report('resting', { statuses: ids.map(statuses), status: await kit.cellText(section('live'), ids[0], 'status') })

    for (const id of ids) {
      const checkbox = await until(() => orderRows(id).map((row) => row.querySelector('.ag-selection-checkbox input')).find(Boolean), 'the row checkbox')
      checkbox.click()
    }
    const cancelSelected = section('live').querySelector('[data-role="cancel-selected"]')
    await until(() => !cancelSelected.disabled, 'Cancel Selected enabled')
    cancelSelected.click()
    await report('confirmed', await kit.confirmOrder())

    // The simulator holds the cancels: past the time-out the rows flash and a notice shows for each.
    const alerts = await until(() => {
      const shown = notices().filter((text) => text.includes('Order alert'))
      return shown.length === ids.length && ids.every(flashing) && shown
    }, 'the order alert notices and the flashing rows', 20000)
    await settled()
    await report('alert', { notices: alerts.sort(), flashing: ids.map(flashing) })
    tell('alerting', { ids })

    // Acknowledged in the pop-out, the first alert ends here too, while its cancel is still held.
    await toldOf('acknowledged', 60000)
    await until(() => !flashing(ids[0]), 'the flash of the acknowledged row to end', 10000)
    await settled()
    await report('acknowledged', { flashing: ids.map(flashing), section: sectionOf(ids[0]), status: statuses(ids[0]).at(-1) })

    for (const id of ids) await sectionsUntil(id, 'completed', 'the cancelled orders among the completed orders')
    await until(() => ids.every((id) => statuses(id).includes('cancelled')), 'the cancelled updates')
    // The expected update ends the second alert: its row stops flashing.
    await until(() => !flashing(ids[1]), 'the flash to end', 10000)
    await report('cancelled', {
      statuses: ids.map(statuses),
      status: await kit.cellText(section('completed'), ids[1], 'status'),
      flashing: ids.map(flashing),
    })
  }

  async function atMain() {
    await listening
    await kit.openMenu('Orders')
    await until(gridsShown, 'the orders grids')
    await fillAndPosition(await marketOrder())
    await cancelRestingLimits()
    await report('done', true)
  }

  // The pop-out: the same rows flash, with no notice; it acknowledges the first alert once
  // the test has photographed both windows.
  async function atPopOut() {
    await until(gridsShown, 'the orders grids', 60000)
    tell('ready')
    const { ids } = await toldOf('alerting', 120000)
    await until(() => ids.every(flashing), 'the alert flash on both rows', 10000)
    await settled()
    await report('alerting', { notices: notices(), flashing: ids.map(flashing) })
    await kit.served('acknowledge.json')
    const acknowledge = await until(
      () => orderRows(ids[0]).map((row) => row.querySelector('[data-role="acknowledge-alert"]')).find(Boolean),
      'the acknowledge button of the first row',
    )
    const label = acknowledge.getAttribute('aria-label')
    acknowledge.click()
    await until(() => !flashing(ids[0]), 'the flash of the acknowledged row to end', 10000)
    await report('acknowledged', { label, notices: notices(), flashing: ids.map(flashing) })
    tell('acknowledged')
    await report('done', true)
  }

  kit.run(kit.label === 'main' ? atMain : atPopOut, () => (panel('orders') ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 800))
})()
