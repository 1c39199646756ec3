// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in, with
// the simulator's market held still: "main" opens a depth window from the watchlist's row of
// the first copper contract. In the depth window (reported as "ladder") the trader clicks the
// Bids cell of the third bid and confirms: a buy limit at that price, whose working update
// shows as a badge on its row. The badge dragged two rows down and confirmed moves the order
// there; a double click on it and a confirmation cancel it. Reports as JSON lines through
// "test:report".
(() => {
  const kit = window.__pageKit
  const { until } = kit
  const say = (check, value) => kit.reportAs('ladder', check, value)

  const rowOf = (price) => kit.ladder().querySelector(`.ag-row[row-id="dom-${price}"]`)
  const badges = () =>
    [...kit.ladder().querySelectorAll('.dom-badge')].filter((badge) => !badge.hidden).map((badge) => [badge.closest('.ag-row').getAttribute('row-id'), badge.textContent])
  const badgeAt = (price) => {
    const badge = rowOf(price)?.querySelector('[data-test="dom-badge-buy"]')
    return badge && !badge.hidden ? badge : null
  }

  // A left-button drag of `badge` by `dy` pixels, released on the document as a pointer's would be.
  function drag(badge, dy) {
    const { left, top } = badge.getBoundingClientRect()
    const at = (y, buttons = 1) => ({ bubbles: true, cancelable: true, button: 0, buttons, clientX: left + 2, clientY: top + 2 + y, pointerId: 1, isPrimary: true })
    badge.dispatchEvent(new PointerEvent('pointerdown', at(0)))
    document.dispatchEvent(new PointerEvent('pointermove', at(dy / 2)))
    document.dispatchEvent(new PointerEvent('pointermove', at(dy)))
    document.dispatchEvent(new PointerEvent('pointerup', at(dy, 0)))
  }

  const confirmed = async () => {
    const asked = await kit.confirmOrder()
    await until(() => !document.querySelector('.order-confirm'), 'the confirmation to close')
    return asked
  }

  async function depthWindow() {
    const bids = await until(() => {
      const found = kit.ladderBook().filter((row) => row.buy)
      return found.length >= 5 ? found : null
    }, 'five bids on the ladder')
    const [placedAt, movedTo] = [bids[2].price, bids[4].price]
    rowOf(placedAt).querySelector('.ag-cell[col-id="buy"]').click()
    const asked = await confirmed()
    const badge = await until(() => badgeAt(placedAt), 'the badge of the working order')
    await say('placed', { price: placedAt, asked, badges: badges() })

    drag(badge, 2 * rowOf(placedAt).getBoundingClientRect().height)
    const amendAsked = await confirmed()
    const moved = await until(() => !badgeAt(placedAt) && badgeAt(movedTo), 'the badge on its new row')
    await say('moved', { price: movedTo, asked: amendAsked, badges: badges() })

    moved.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2 }))
    const cancelAsked = await confirmed()
    await until(() => badges().length === 0, 'the badge to go')
    await say('cancelled', { asked: cancelAsked, bids: kit.ladderBook().filter((row) => row.buy).length })
    await say('done', true)
  }

  if (kit.label === 'main') kit.run(async () => kit.report('opened', await kit.openLadderFromWatchlist('cu')))
  else if (kit.label.startsWith('market-depth-')) kit.run(depthWindow, () => kit.textOf(kit.ladder()), 'ladder')
})()
