// Injected by the shell's test hook after page_kit.js, in the demo run after the sign-in: the
// pop-ups a trader opens, each held still on screen while the test photographs it. For each,
// the window reports "<name>-blank" and waits for the test's /__test/<name>-blank.json (the
// screen photographed without it), opens it, waits until it has settled, reports "<name>"
// with its box in the window and waits for /__test/<name>.json, then closes it. "main" shows
// the language menu, then opens the depth window of the first copper contract; the depth
// window (reported as "ladder") is itself the pop-up "popOut", then shows its account
// drop-down and a footer button's tooltip. Reports as JSON lines through "test:report".
(() => {
  const kit = window.__pageKit
  const { until, pause } = kit

  // Once the page has painted what it holds now: two frames on.
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))

  // Once the element and everything in it have finished their animations, and been painted.
  async function settled(element) {
    await until(() => element.getAnimations({ subtree: true }).every((animation) => animation.playState !== 'running'), 'the pop-up to settle')
    await painted()
  }

  const boxOf = (element) => {
    const { x, y, width, height } = element.getBoundingClientRect()
    return { x: Math.round(x), y: Math.round(y), width: Math.round(width), height: Math.round(height) }
  }

  async function shown(say, name, open, close = async () => {}) {
    await say(`${name}-blank`, true)
    await kit.served(`${name}-blank.json`)
    const element = await open()
    await settled(element)
    await say(name, { ...boxOf(element), title: document.title, text: element.textContent.trim().slice(0, 80) })
    await kit.served(`${name}.json`)
    await close()
  }

  async function main() {
    const menu = () => document.querySelector('.n-dropdown-menu')
    const language = () => document.querySelector('[data-test="language-menu"]')
    await until(language, 'the language menu', 60000)
    await shown(
      kit.report,
      'languageMenu',
      async () => {
        language().click()
        return until(menu, 'the language menu to open')
      },
      async () => {
        language().click()
        await until(() => !menu(), 'the language menu to close')
      },
    )
    await kit.report('popOut-blank', true)
    await kit.served('popOut-blank.json')
    await kit.report('opened', await kit.openLadderFromWatchlist('cu'))
    await kit.report('done', true)
  }

  // ---- the depth window
  const say = (check, value) => kit.reportAs('ladder', check, value)

  async function ladder() {
    await until(() => kit.ladderBook().some((row) => row.buy) && kit.ladderBook().some((row) => row.sell), 'the book', 60000)
    await painted()
    await say('popOut', { x: 0, y: 0, width: innerWidth, height: innerHeight, title: document.title })
    await kit.served('popOut.json')
    const visibleMenu = () => [...document.querySelectorAll('.n-base-select-menu')].find((menu) => menu.offsetParent !== null)
    await shown(
      say,
      'accountMenu',
      async () => {
        document.querySelector('[data-test="dom-account"] .n-base-selection').click()
        return until(() => visibleMenu()?.querySelector('.n-base-select-option') && visibleMenu(), 'the account choices')
      },
      async () => {
        kit.key(document.querySelector('[data-test="dom-account"] .n-base-selection'), 'Escape')
        await until(() => !visibleMenu(), 'the account menu to close')
      },
    )
    const reset = document.querySelector('[data-test="dom-footer-reset"]')
    await shown(say, 'tooltip', async () => {
      reset.dispatchEvent(new MouseEvent('mouseenter'))
      return until(() => document.querySelector('.n-tooltip'), 'the tooltip')
    })
    await say('done', true)
  }

  if (kit.label === 'main') kit.run(main)
  else if (kit.label.startsWith('market-depth-')) kit.run(ladder, () => '', 'ladder')
})()
