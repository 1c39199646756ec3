// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// trader's depth screens. "main" opens a depth window from the watchlist's row of the first
// copper contract, leaves the watchlist for the Horizontal DOM, adds the first three gold
// contracts with its picker and watches them tick, then switches to Orders (the grid's
// layout goes away). Once the ladder has been through its footer, "main" turns to the dark
// theme and Chinese. The depth window (reported as "ladder") shows the book, follows it, is
// taken through the five footer buttons and shows the new look. Reports as JSON lines
// through "test:report".
(() => {
  const kit = window.__pageKit
  const { until, pause } = kit
  const channel = new BroadcastChannel('depth-test')
  const FOOTER_DONE = 'the ladder went through its footer'

  const grid = () => document.querySelector('[data-test="horizontal-dom-panel"]')
  const gridRowTexts = () => [...kit.gridRows(grid()).entries()].map(([id, cells]) => [id, Object.values(cells).join(' ')])

  async function horizontalGrid() {
    await kit.openMenu('Horizontal DOM')
    await until(() => grid()?.querySelector('.ag-root'), 'the horizontal grid')
    const dates = await kit.pickContracts(() => grid()?.querySelector('.horizontal-depth-panel__picker'), 'au', 3)
    await until(() => gridRowTexts().length === 3, 'three rows in the horizontal grid')
    const changes = await kit.changes(gridRowTexts, 3, 2, 'the horizontal grid to tick')
    await kit.report('gridTicking', { dates, rows: [...kit.gridRows(grid()).values()], changes: Object.values(changes).map((seen) => seen.length) })
    await kit.openMenu('Orders')
    await until(() => !grid() || grid().offsetParent === null, 'the horizontal grid to leave the screen')
    await kit.report('gridHidden', true)
  }

  async function main() {
    const heard = new Promise((resolve) => (channel.onmessage = (event) => event.data === FOOTER_DONE && resolve()))
    await kit.report('opened', await kit.openLadderFromWatchlist('cu'))
    await horizontalGrid()
    await heard
    await kit.darkChinese()
    await kit.report('done', true)
  }

  // ---- the depth window
  const say = (check, value) => kit.reportAs('ladder', check, value)
  const footerButton = (name) => document.querySelector(`[data-test="dom-footer-${name}"]`)
  const pressed = () => Object.fromEntries(['allPrices', 'domOnly', 'centered', 'static'].map((name) => [name, footerButton(name).getAttribute('aria-pressed')]))
  // The panel's tab, without its close button's sign.
  const tab = () => document.querySelector('.dv-tab')?.textContent.replace('×', '').trim() ?? null
  const steps = (rows) => [...new Set(rows.slice(1).map((row, i) => Number((rows[i].price - row.price).toFixed(6))))]
  const bookShown = () => {
    const rows = kit.ladderBook()
    return rows.some((row) => row.buy) && rows.some((row) => row.sell) ? rows : null
  }

  // Whether the best bid's row lies inside the ladder's grid, as a centred ladder keeps it.
  function bestBidInView() {
    const best = kit.ladderBook().find((row) => row.buy)
    const row = best && kit.ladder().querySelector(`.ag-row[row-id="dom-${best.price}"]`)
    const body = kit.ladder().querySelector('.dom-ladder__grid').getBoundingClientRect()
    const at = row?.getBoundingClientRect()
    return !!at && at.top >= body.top && at.bottom <= body.bottom
  }

  // Whether a price row carries the mark of the last trade, the open, the high or the low.
  const marked = (price) =>
    [...(kit.ladder().querySelector(`.ag-row[row-id="dom-${price}"] .ag-cell[col-id="price"]`)?.classList ?? [])].some((name) => name.startsWith('dom-mark--'))

  async function press(name, settled) {
    footerButton(name).click()
    await until(settled, `the ladder after ${name}`)
    await pause(300)
    return { pressed: pressed(), rows: kit.ladderBook() }
  }

  // The rows with neither a volume nor a mark, at the first moment that leaves at most one
  // (a mark moves with each price at once, its row with the next book; on a loaded machine
  // a read can fall between two prices and their books); the last read if none does.
  async function unlistedRows() {
    const read = () => kit.ladderBook().filter((row) => !row.buy && !row.sell && !marked(row.price)).map((row) => row.price)
    let rows = read()
    for (let tries = 0; rows.length > 1 && tries < 50; tries += 1) {
      await pause(100)
      rows = read()
    }
    return rows
  }

  async function footer() {
    const all = await press('allPrices', () => footerButton('allPrices').getAttribute('aria-pressed') === 'true')
    const domOnly = await press('domOnly', () => footerButton('domOnly').getAttribute('aria-pressed') === 'true')
    const unlisted = await unlistedRows()
    const fixed = await press('static', () => footerButton('static').getAttribute('aria-pressed') === 'true')
    const centred = await press('centered', () => footerButton('centered').getAttribute('aria-pressed') === 'true')
    const reset = await press('reset', bookShown)
    await say('footer', {
      allPrices: { pressed: all.pressed, steps: steps(all.rows), rows: all.rows.length },
      domOnly: { pressed: domOnly.pressed, unlisted },
      static: fixed.pressed,
      centered: centred.pressed,
      reset: { pressed: reset.pressed, bestBidInView: await until(bestBidInView, 'the best bid in view') },
    })
  }

  async function depthWindow() {
    // The grid draws its rows over a few frames: the book is read once both sides are drawn.
    const sides = (rows) => [rows.filter((row) => row.buy).length, rows.filter((row) => row.sell).length]
    const first = await until(() => {
      const rows = bookShown()
      return rows && Math.min(...sides(rows)) >= 5 ? rows : null
    }, 'five levels a side on the ladder', 30000)
    await say('book', {
      label: kit.label,
      shownAtMs: Math.round(performance.now()),
      bids: sides(first)[0],
      asks: sides(first)[1],
      tab: tab(),
    })
    const followed = await kit.changes(() => [['book', JSON.stringify(kit.ladderBook())]], 1, 3, 'the ladder to follow the book')
    await say('ticks', followed.book.length)
    await footer()
    const telling = setInterval(() => channel.postMessage(FOOTER_DONE), 200)
    await until(() => document.documentElement.lang.startsWith('zh'), 'the new look', 30000)
    clearInterval(telling)
    await pause(500)
    await say('lookChanged', { lang: document.documentElement.lang, tab: tab(), footer: ['allPrices', 'reset'].map((name) => footerButton(name).getAttribute('aria-label')) })
    await say('done', true)
  }

  if (kit.label === 'main') kit.run(main, () => kit.textOf(grid() ?? kit.watchlist()))
  else if (kit.label.startsWith('market-depth-')) kit.run(depthWindow, () => kit.textOf(kit.ladder()), 'ladder')
})()
