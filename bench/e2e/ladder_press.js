// Injected by the shell's test hook after login.js and page_kit.js in the demo run of
// ladder_press.py, the simulator's market held still. "main" opens a depth window from the
// watchlist's row of the first copper contract. There the new-order confirmation is switched
// off as the settings of another window would (the update to the program, the message to the
// windows), a plain button is put beside the ladder whose press sends the ladder's last order
// command again, ready made, and the page reports where to press both ("points", viewport
// pixels). The benchmark presses them with the X server's pointer. Each order command that
// leaves the page after a press reports its time since the press's pointerdown ("press").
(() => {
  const kit = window.__pageKit
  const { until } = kit
  const say = (check, value) => kit.reportAs('ladder', check, value)

  // The press under way: what it hit, its pointerdown's time stamp, when its listener ran and
  // when the release's listener ran.
  let pressed = null
  // The bare button's next command, ready to go: the ladder's last one under a new order id.
  let ready = null
  let bareSent = 0

  const ORDER_COMMAND = '"name":"outright_order_ops"'
  function watchCommands() {
    const channel = window.webkit.messageHandlers.kelvo
    const post = channel.postMessage
    channel.postMessage = function (message) {
      if (!pressed || !message.includes(ORDER_COMMAND)) return post.call(this, message)
      const left = performance.now()
      const press = pressed
      pressed = null
      const sent = post.call(this, message)
      if (press.target === 'ladder') ready = nextBareArgs(JSON.parse(message.slice(message.indexOf('{'))).args)
      void say('press', { target: press.target, ms: left - press.stamp, fromListenerMs: left - press.listened, fromReleaseMs: left - press.released })
      return sent
    }
    document.addEventListener(
      'pointerdown',
      (event) => {
        const target = event.target.closest?.('#bench-bare') ? 'bare' : 'ladder'
        pressed = { target, stamp: event.timeStamp, listened: performance.now(), released: null }
      },
      true,
    )
    document.addEventListener('pointerup', () => pressed && (pressed.released = performance.now()), true)
  }

  function nextBareArgs(args) {
    const payload = args.orderRequest.action.payload
    const user = payload.client_order_id.split('|')[0]
    const id = `${user}|${Date.now()}${String(++bareSent % 1000).padStart(3, '0')}`
    return { orderRequest: { action: { ...args.orderRequest.action, payload: { ...payload, client_order_id: id } } } }
  }

  function addBareButton() {
    const button = document.createElement('button')
    button.id = 'bench-bare'
    button.textContent = 'bare command'
    Object.assign(button.style, { position: 'fixed', right: '8px', bottom: '8px', width: '120px', height: '40px', zIndex: '5000' })
    button.addEventListener('click', () => {
      if (ready) void kit.shell.invoke('outright_order_ops', ready)
    })
    document.body.append(button)
    return button
  }

  async function confirmationOff() {
    await kit.shell.invoke('update_app_settings', { req: { confirm_order_add_actions: false } })
    new BroadcastChannel('order-confirm-settings').postMessage({ confirmOrderAddActions: false })
    await until(() => window.__APP_SETTINGS__?.confirmOrderAddActions === false, 'the confirmation of new orders to be off')
  }

  const middle = (rect, x) => ({ x: Math.round(x), y: Math.round(rect.top + rect.height / 2) })

  async function depthWindow() {
    const bids = await until(() => {
      const found = kit.ladderBook().filter((row) => row.buy)
      return found.length >= 5 ? found : null
    }, 'five bids on the ladder')
    await confirmationOff()
    const cell = kit.ladder().querySelector(`.ag-row[row-id="dom-${bids[2].price}"] .ag-cell[col-id="buy"]`)
    const bare = addBareButton()
    watchCommands()
    // The cell's right end: its badge, once the orders rest there, sits at the left.
    const cellRect = cell.getBoundingClientRect()
    const bareRect = bare.getBoundingClientRect()
    await say('points', {
      ladder: middle(cellRect, cellRect.right - 8),
      bare: middle(bareRect, bareRect.left + bareRect.width / 2),
      price: bids[2].price,
      size: { width: innerWidth, height: innerHeight },
    })
  }

  if (kit.label === 'main') kit.run(async () => kit.report('opened', await kit.openLadderFromWatchlist('cu')))
  else if (kit.label.startsWith('market-depth-')) kit.run(depthWindow, () => kit.textOf(kit.ladder()), 'ladder')
})()
