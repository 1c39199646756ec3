// Injected by the tick-to-paint benchmark (bench/e2e/tick_to_paint.py) after page_kit.js, in
// the demo run after the sign-in. The main window's watchlist gets a row for every contract
// of the products the benchmark serves in /__test/setup.json, saved through the page's own
// panel state and restored by reloading the page, so the rows come back as a trader's saved
// watchlist does. Once every contract has its first price, the main window opens the further
// windows setup.json asks for (`windows`, counting the main one) as pop-outs holding a
// watchlist of the same rows, handed over in the pop-out's panel state as a group popped out
// of a layout is (their prices come with the stream). Each window then reports "ready" and
// watches the last-price cells of the rows in view: each cell written with the price of the
// record the price store holds for its contract takes that record's latency marks, the time
// it was written and the time of the next animation frame (the frame that paints it). When
// the benchmark serves /__test/streamed.json with the last prices sent, each window waits for
// its price store to hold them, reports the samples, then scrolls through the whole grid and
// reports the last price every row shows.
(() => {
  const kit = window.__pageKit
  const POP_OUT = 'tick-to-paint-'
  if (kit.label !== 'main' && !kit.label.startsWith(POP_OUT)) return
  const { report, until } = kit
  const SAVED = 'tick-to-paint contracts'
  const LAYOUT = 'dashboard'
  const PANEL = 'dashboard'
  const POP_OUT_LAYOUT = 'tick-to-paint'
  const POP_OUT_PANEL = 'watchlist'

  const panel = () => document.querySelector('[data-test="watchlist-panel"]')
  const store = (id) => document.getElementById('app')?.__vue_app__?.config.globalProperties.$pinia?._s.get(id)
  const rowId = (index) => `t2p-${index}`

  // Where the page's main thread goes, counted from the page's start: posts to workers (their
  // structured clones), messages from workers, animation frames and JSON (the bridge reads
  // each event script with JSON.parse), each without the time of the others it calls. Taken
  // once a second as [time, posts, worker messages, frames, JSON], cumulative milliseconds.
  const spent = { posts: 0, workerMessages: 0, frames: 0, json: 0 }
  const spentTimeline = []
  let callees = null // what the timed calls made by the running one took
  const timed = (bucket, fn) =>
    function (...args) {
      const caller = callees
      callees = 0
      const began = performance.now()
      try {
        return fn.apply(this, args)
      } finally {
        const took = performance.now() - began
        spent[bucket] += took - callees
        callees = caller === null ? null : caller + took
      }
    }
  Worker.prototype.postMessage = timed('posts', Worker.prototype.postMessage)
  const onmessage = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage')
  Object.defineProperty(Worker.prototype, 'onmessage', {
    ...onmessage,
    set(handler) {
      onmessage.set.call(this, typeof handler === 'function' ? timed('workerMessages', handler) : handler)
    },
  })
  const requestFrame = window.requestAnimationFrame
  window.requestAnimationFrame = (callback) => requestFrame.call(window, timed('frames', callback))
  JSON.parse = timed('json', JSON.parse)
  JSON.stringify = timed('json', JSON.stringify)
  setInterval(() => spentTimeline.push([Date.now(), spent.posts, spent.workerMessages, spent.frames, spent.json]), 1000)

  async function bulkContracts() {
    const { products } = await kit.served('setup.json')
    const listed = (await kit.shell.invoke('get_contract_list', { products })).result.contracts_by_product
    return products.flatMap((product) => (listed[product] ?? []).map((contract) => `${product}\\${contract.contract_date}`))
  }

  // A watchlist panel's saved state holding a row for each contract.
  const watchlistState = (contracts) => ({
    data: {
      rows: [{
        type: 'watchlist',
        payload: {
          order: contracts.map((_, i) => rowId(i)),
          rows: Object.fromEntries(contracts.map((symbol, i) => [rowId(i), { id: rowId(i), symbol }])),
        },
      }],
    },
  })

  // The rows saved as the watchlist saves its own; the reload restores them.
  async function saveRows() {
    const contracts = await bulkContracts()
    await until(() => store('panelState'), 'the panel state store')
    await store('panelState').savePanelState({
      windowLabel: 'main',
      dockviewKey: LAYOUT,
      panelId: PANEL,
      componentName: 'watchlist',
      panelState: watchlistState(contracts),
    })
    sessionStorage.setItem(SAVED, JSON.stringify(contracts))
    await report('saved', contracts.length)
    location.reload()
  }

  // The further windows, each a pop-out of one watchlist panel holding every contract, opened
  // through the program's "open_window" command as the page opens a single-panel pop-out, with
  // the panel state a popped-out group carries.
  async function openPopOuts(count, contracts) {
    const [width, height] = [960, 540]
    const panel = { id: POP_OUT_PANEL, component: 'watchlist', title: 'Watchlist', params: {} }
    const layout = {
      activeGroup: '1',
      grid: {
        width,
        height,
        orientation: 'HORIZONTAL',
        root: { type: 'branch', data: [{ type: 'leaf', data: { id: '1', views: [panel.id], activeView: panel.id }, size: width }], size: height },
      },
      panels: { [panel.id]: { id: panel.id, contentComponent: panel.component, tabComponent: 'EditableTab', title: panel.title, params: panel.params } },
    }
    const snapshot = { dockviewKey: POP_OUT_LAYOUT, panelId: POP_OUT_PANEL, componentName: 'watchlist', panelState: watchlistState(contracts) }
    for (let i = 1; i < count; i++) {
      const label = `${POP_OUT}${i}`
      await kit.shell.invoke('open_window', {
        request: {
          label,
          title: `Watchlist ${i}`,
          url: `/popup?layoutKey=${POP_OUT_LAYOUT}`,
          width,
          height,
          x: null,
          y: null,
          isMaximized: null,
          isMinimized: null,
          parentWindow: 'main',
          dockviewLayouts: { [POP_OUT_LAYOUT]: layout },
          dockviewPanels: { [POP_OUT_LAYOUT]: [panel] },
          panelStateMap: { [`${label}:${POP_OUT_LAYOUT}:${POP_OUT_PANEL}`]: snapshot },
        },
      })
    }
  }

  // Samples of painted cells: [zelk_received, sent_to_nats, backend_received, backend_emitted,
  // frontend_received, written, painted], milliseconds since the epoch.
  function watchCells(symbolOf, prices) {
    const samples = []
    const taken = new WeakSet()
    let waiting = []
    let mismatched = 0
    const painted = () => {
      const at = Date.now()
      for (const [marks, written] of waiting)
        samples.push([marks.zelk_received_ms, marks.sent_to_nats_ms, marks.backend_received_ms, marks.backend_emitted_ms, marks.frontend_received_ms, written, at])
      waiting = []
    }
    const observer = new MutationObserver((mutations) => {
      const written = Date.now()
      for (const { target } of mutations) {
        const cell = target.parentElement?.closest('.ag-cell[col-id="lastPrice"]')
        if (!cell) continue
        const record = prices.getBySymbol(symbolOf.get(cell.closest('.ag-row')?.getAttribute('row-id')) ?? '')
        if (!record?.latency || taken.has(record)) continue
        if (Number(target.data) !== record.last_price) {
          mismatched++
          continue
        }
        taken.add(record)
        if (waiting.length === 0) requestAnimationFrame(painted)
        waiting.push([record.latency, written])
      }
    })
    observer.observe(panel(), { subtree: true, characterData: true })
    return {
      stop() {
        observer.disconnect()
        return { samples, mismatched }
      },
    }
  }

  // When the page's main thread ran nothing else for a while: a chain of short timers, each one
  // that fires late recording the stall [due, fired] in milliseconds since the epoch. A price
  // event waits for the main thread as a timer does, so a slow emit→fe hop that ends with a
  // stall was held by the page rather than on its way there.
  function watchMainThread() {
    const TIMER_MS = 10
    const STALL_MS = 8
    const stalls = []
    let due = Date.now() + TIMER_MS
    const fire = () => {
      const now = Date.now()
      if (now - due >= STALL_MS) stalls.push([due, now])
      due = now + TIMER_MS
      timer = setTimeout(fire, TIMER_MS)
    }
    let timer = setTimeout(fire, TIMER_MS)
    return {
      stop() {
        clearTimeout(timer)
        return stalls
      },
    }
  }

  // The last price each row shows, the grid's body scrolled from top to bottom. The grid draws
  // a row scrolled into view over the next animation frames, first its frame then its cells,
  // so each stop waits for the rows in view to show their prices (a window covered by
  // others gets few frames) before it reads them.
  async function shownLastPrices(symbolOf) {
    const viewport = panel().querySelector('.ag-grid-viewport')
    const shown = {}
    const drawn = () => [...kit.gridRows(panel())].filter(([id]) => symbolOf.has(id))
    for (let top = 0; ; top += Math.floor(viewport.clientHeight / 2)) {
      viewport.scrollTop = top
      await kit.pause(200)
      await until(() => drawn().every(([, cells]) => cells.lastPrice), 'the prices of the rows in view', 10000).catch(() => {})
      for (const [id, cells] of drawn()) if ('lastPrice' in cells) shown[symbolOf.get(id)] = cells.lastPrice
      if (viewport.scrollTop < top - 1) return shown // held at the bottom, which is read
    }
  }

  async function measure(contracts) {
    const symbolOf = new Map(contracts.map((symbol, i) => [rowId(i), symbol]))
    await until(() => panel()?.querySelector(`.ag-row[row-id="${rowId(0)}"]`), 'the restored watchlist rows', 60000)
    const prices = await until(() => store('marketData'), 'the price store')
    // A pop-out's page starts with an empty price store: its prices come with the stream.
    if (kit.label === 'main') {
      await until(() => contracts.every((symbol) => prices.getBySymbol(symbol)), 'the first price of every contract', 120000)
      await openPopOuts((await kit.served('setup.json')).windows ?? 1, contracts)
    }
    const cells = watchCells(symbolOf, prices)
    const mainThread = watchMainThread()
    await report('ready', { rows: contracts.length, inView: kit.gridRows(panel()).size })
    const { last } = await kit.served('streamed.json', 600000)
    const settled = await until(
      () => Object.entries(last).every(([symbol, price]) => prices.getBySymbol(symbol)?.last_price === Number(price)),
      'the last prices sent in the price store',
      120000,
    ).catch(() => false)
    await kit.pause(1000)
    const { samples, mismatched } = cells.stop()
    const stalls = mainThread.stop()
    await report('settled', settled)
    for (let at = 0; at < samples.length; at += 5000) await report('samples', samples.slice(at, at + 5000))
    for (let at = 0; at < stalls.length; at += 5000) await report('stalls', stalls.slice(at, at + 5000))
    await report('spent', spentTimeline)
    await report('mismatched', mismatched)
    await report('shown', await shownLastPrices(symbolOf))
    await report('done', true)
  }

  kit.run(
    async () => {
      await until(() => panel()?.querySelector('.ag-root'), 'the watchlist grid', 60000)
      if (kit.label !== 'main') return measure(await bulkContracts())
      const saved = sessionStorage.getItem(SAVED)
      await (saved ? measure(JSON.parse(saved)) : saveRows())
    },
    () => (panel() ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 600),
  )
})()
