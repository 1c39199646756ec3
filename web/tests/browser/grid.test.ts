import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { launchChromium, serveSourcePages, sourcePageLoadTimeout, type Site } from './harness'

let site: Site
let browser: Browser
let context: BrowserContext
let page: Page

beforeAll(async () => {
  site = await serveSourcePages()
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
  await site?.close()
})
beforeEach(async () => {
  await context?.close()
  context = await browser.newContext()
  context.setDefaultNavigationTimeout(sourcePageLoadTimeout)
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(site.url('/')).origin })
  page = await context.newPage()
  await page.goto(site.url('/tests/browser/pages/grid.html'))
  await page.waitForSelector('.ag-row[row-id="r10"]')
})

const cell = (rowId: string, col = 'symbol') => `.ag-row[row-id="${rowId}"] .ag-cell[col-id="${col}"]`
const selected = () => page.evaluate(() => (window as any).gridPage.selectedIds() as string[])
const events = (name: string) =>
  page.evaluate((n) => (window as any).gridPage.events.filter((e: any) => e.name === n).map((e: any) => e.args), name)
const menuItems = () => page.$$eval('.vk-grid-menu__item', (items) => items.map((i) => i.textContent?.trim()))
const menuItem = (text: string) => page.locator('.vk-grid-menu__item', { hasText: text })

describe('row selection', () => {
  it('shift selects the displayed range from the anchor, in either direction, and keeps the anchor', async () => {
    await page.click(cell('r5'))
    await page.click(cell('r2'), { modifiers: ['Shift'] })
    await expect.poll(selected).toEqual(['r2', 'r3', 'r4', 'r5'])
    await page.click(cell('r7'), { modifiers: ['Shift'] })
    await expect.poll(selected).toEqual(['r5', 'r6', 'r7'])
  })

  it('ctrl or meta toggles one row and keeps the rest; a plain click selects only the clicked row', async () => {
    await page.click(cell('r1'))
    await page.click(cell('r3'), { modifiers: ['Shift'] })
    await page.click(cell('r2'), { modifiers: ['Meta'] })
    await expect.poll(selected).toEqual(['r1', 'r3'])
    await page.click(cell('r6'), { modifiers: ['Control'] })
    await expect.poll(selected).toEqual(['r1', 'r3', 'r6'])
    await page.click(cell('r9'))
    await expect.poll(selected).toEqual(['r9'])
    await expect.poll(async () => (await events('row-click')).length).toBe(5)
    const clicks = await events('row-click')
    expect(clicks.at(-1)).toEqual([expect.objectContaining({ id: 'r9' }), { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false }])
  })

  it('with the anchor filtered away, shift-click selects only the clicked row and moves the anchor there', async () => {
    await page.click(cell('r1'))
    await page.evaluate(() => (window as any).gridPage.api.setFilterModel({ symbol: { type: 'notEqual', filter: 'SYM1' } }))
    await page.waitForSelector('.ag-row[row-id="r1"]', { state: 'detached' })
    await page.waitForSelector('.ag-row[row-id="r4"][row-index="2"]') // rows have moved up into place
    await page.click(cell('r4'), { modifiers: ['Shift'] })
    await expect.poll(selected).toEqual(['r4'])
    await page.click(cell('r6'), { modifiers: ['Shift'] })
    await expect.poll(selected).toEqual(['r4', 'r5', 'r6'])
  })
})

describe('context menu', () => {
  it('offers removing all selected rows when several are selected, and emits them all', async () => {
    await page.click(cell('r2'))
    await page.click(cell('r4'), { modifiers: ['Shift'] })
    await expect.poll(selected).toHaveLength(3)
    await page.click(cell('r3'), { button: 'right' })
    await expect.poll(menuItems).toEqual([
      'Add Blank Row Below',
      'Remove 3 Rows',
      'Reset Filters',
      'Reset Columns',
      'Copy',
      'Copy With Headers',
      'CSV Export',
    ])
    expect(await menuItem('Reset Filters').getAttribute('aria-disabled')).toBe('true')
    await menuItem('Remove 3 Rows').click()
    await expect
      .poll(() => events('remove-row').then((calls) => calls.map(([rows]: [{ id: string }[]]) => rows.map((r) => r.id).sort())))
      .toEqual([['r2', 'r3', 'r4']])
    await page.waitForSelector('.vk-grid-menu', { state: 'detached' })
  })

  it('removes the clicked row when at most one is selected, even another one; adds a blank row below it', async () => {
    await page.click(cell('r2'))
    await expect.poll(selected).toEqual(['r2'])
    await page.click(cell('r6'), { button: 'right' })
    await menuItem('Remove Row').click()
    await expect.poll(() => events('remove-row')).toEqual([[expect.objectContaining({ id: 'r6' })]])
    await page.click(cell('r6'), { button: 'right' })
    await menuItem('Add Blank Row Below').click()
    await expect.poll(() => events('add-blank')).toEqual([[6]])
  })

  it('below the rows it offers a blank row at the end, and resets active filters', async () => {
    await page.evaluate(() => (window as any).gridPage.api.setFilterModel({ symbol: { type: 'equals', filter: 'SYM2' } }))
    await page.waitForSelector('.ag-row[row-id="r1"]', { state: 'detached' })
    const body = await page.locator('.ag-grid-viewport').boundingBox()
    await page.mouse.click(body!.x + 100, body!.y + body!.height - 20, { button: 'right' })
    await expect.poll(() => menuItems().then((items) => items[0])).toBe('Add Blank Row')
    await menuItem('Add Blank Row').click()
    await expect.poll(() => events('add-blank')).toEqual([[1]])
    await page.mouse.click(body!.x + 100, body!.y + body!.height - 20, { button: 'right' })
    await menuItem('Reset Filters').click()
    await page.waitForSelector('.ag-row[row-id="r1"]')
  })

  it('the header menu fits the columns to the table', async () => {
    await page.click('.ag-header-cell[col-id="price"]', { button: 'right' })
    await expect.poll(menuItems).toEqual(['Autosize This Column', 'Autosize All Columns', 'Fit Columns to Table', 'Reset Columns'])
    await menuItem('Fit Columns to Table').click()
    const total = () =>
      page.evaluate(() => (window as any).gridPage.api.getColumnState().reduce((sum: number, c: { width: number }) => sum + c.width, 0))
    await expect.poll(() => total().then((width) => Math.abs(width - 700))).toBeLessThan(30)
  })
})

describe('clipboard copy', () => {
  const readClipboard = () => page.evaluate(() => navigator.clipboard.readText())

  it('copies the selected rows with their headers in display order', async () => {
    await page.click(cell('r3'))
    await page.click(cell('r1'), { modifiers: ['Control'] })
    await expect.poll(selected).toHaveLength(2)
    await page.click(cell('r1'), { button: 'right' })
    await menuItem('Copy With Headers').click()
    await expect.poll(readClipboard).toBe('Symbol\tPrice\tQty\nSYM1\t100\t10\nSYM3\t102\t30')
  })

  it('without a selection copies the right-clicked cell', async () => {
    await page.click(cell('r4', 'qty'), { button: 'right' })
    await page.click('.vk-grid-menu__item[data-key="copy"]')
    await expect.poll(readClipboard).toBe('40')
  })

  it('Ctrl+A then Ctrl+C on a read-only table copies every row that passes the filter', async () => {
    await page.evaluate(() => (window as any).gridPage.api.setFilterModel({ symbol: { type: 'contains', filter: 'SYM1' } }))
    await page.click(cell('r1'))
    await page.keyboard.press('Control+a')
    await page.keyboard.press('Control+c')
    await expect.poll(readClipboard).toBe('Symbol\tPrice\tQty\nSYM1\t100\t10\nSYM10\t109\t100')
  })
})

describe('column layout', () => {
  it('a snapshot holds the sort in the column state and restores it, widths and order included', async () => {
    await page.evaluate(() => {
      const api = (window as any).gridPage.api
      api.applyColumnState({ state: [{ colId: 'price', sort: 'desc', width: 222 }, { colId: 'qty' }, { colId: 'symbol' }], applyOrder: true })
    })
    const snapshot = await page.evaluate(() => (window as any).gridPage.snapshot())
    expect(snapshot.version).toBe(2)
    expect(snapshot.sortModel).toEqual([])
    expect(snapshot.columnState.map((c: any) => [c.colId, c.sort])).toEqual([
      ['price', 'desc'],
      ['qty', null],
      ['symbol', null],
    ])
    await page.evaluate(() => (window as any).gridPage.api.resetColumnState())
    await page.evaluate((s) => (window as any).gridPage.apply(s), snapshot)
    const restored = await page.evaluate(() => (window as any).gridPage.api.getColumnState())
    expect(restored.map((c: any) => [c.colId, c.sort, c.width])).toEqual([
      ['price', 'desc', 222],
      ['qty', null, expect.any(Number)],
      ['symbol', null, expect.any(Number)],
    ])
    await expect.poll(() => page.textContent('.ag-row[row-index="0"] .ag-cell[col-id="price"]')).toBe('109')
  })

  it('keeps the user layout when the screen replaces its column definitions twice in quick succession', async () => {
    await page.evaluate(() => {
      const api = (window as any).gridPage.api
      api.applyColumnState({ state: [{ colId: 'qty', width: 260 }, { colId: 'symbol' }, { colId: 'price', hide: true }], applyOrder: true })
    })
    await page.evaluate(() => {
      const gp = (window as any).gridPage
      gp.setColumnDefs(' A')
      gp.setColumnDefs(' B')
    })
    await expect
      .poll(() => page.evaluate(() => (window as any).gridPage.api.getColumnState().map((c: any) => [c.colId, c.width, c.hide])))
      .toEqual([
        ['qty', 260, false],
        ['symbol', expect.any(Number), false],
        ['price', expect.any(Number), true],
      ])
    await expect.poll(() => page.textContent('.ag-header-cell[col-id="qty"] .ag-header-cell-text')).toBe('Qty B')
  })

  it('gives columns their header name as tooltip unless they set one, even an empty one', async () => {
    const tooltips = await page.evaluate(() =>
      (window as any).gridPage.api.getColumnDefs().map((c: any) => [c.field, c.headerTooltip]),
    )
    expect(tooltips).toEqual([
      ['symbol', 'Symbol'],
      ['price', 'Price'],
      ['qty', ''],
    ])
  })
})

describe('row updates', () => {
  // Row ids in displayed order, once the grid has drawn the rows the transaction changed.
  const displayedIds = () =>
    page.evaluate(() => {
      const ids: string[] = []
      ;(window as any).gridPage.api.forEachNodeAfterFilterAndSort((node: any) => ids.push(node.id))
      return ids
    })
  const update = (id: string, change: Record<string, unknown>) =>
    page.evaluate(
      ([id, change]) => {
        const api = (window as any).gridPage.api
        api.applyTransaction({ update: [{ ...api.getRowNode(id).data, ...change }] })
      },
      [id, change] as const,
    )

  it('re-sort a sorted table and re-filter a filtered one; unsorted and unfiltered, rows keep their place and show their values', async () => {
    const original = await displayedIds()
    await update('r2', { price: 1000 })
    expect(await displayedIds()).toEqual(original)
    await expect.poll(() => page.textContent(cell('r2', 'price'))).toBe('1000')

    await page.evaluate(() => (window as any).gridPage.api.applyColumnState({ state: [{ colId: 'price', sort: 'asc' }] }))
    await update('r3', { price: 2000 })
    expect((await displayedIds()).slice(-2)).toEqual(['r2', 'r3'])
    await update('r3', { price: 1 })
    expect((await displayedIds())[0]).toBe('r3')

    await page.evaluate(() => (window as any).gridPage.api.applyColumnState({ defaultState: { sort: null } }))
    await page.evaluate(() => (window as any).gridPage.api.setFilterModel({ symbol: { filterType: 'text', type: 'contains', filter: 'SYM1' } }))
    expect(await displayedIds()).toEqual(['r1', 'r10'])
    await update('r10', { symbol: 'OTHER' })
    expect(await displayedIds()).toEqual(['r1'])
    await update('r4', { symbol: 'SYM14' })
    expect(await displayedIds()).toEqual(['r1', 'r4'])
  })
})

describe('flash cells', () => {
  it('flash the cell up or down as its value rises or falls', async () => {
    const priceCell = cell('r1', 'price')
    await page.evaluate(() => (window as any).gridPage.setPrice('r1', 105))
    await expect.poll(() => page.getAttribute(priceCell, 'class')).toContain('grid-flash-up')
    await expect.poll(() => page.textContent(priceCell)).toBe('105')
    await page.evaluate(() => (window as any).gridPage.setPrice('r1', 99))
    await expect.poll(() => page.getAttribute(priceCell, 'class')).toContain('grid-flash-down')
    await expect.poll(() => page.getAttribute(`${priceCell} .flash-cell`, 'class')).toContain('flash-down')
  })

  // dark: white text on strong green or red; light: dark green or red text on a pale tint
  it.each([
    { theme: 'dark', up: ['rgb(15, 81, 50)', 'rgb(27, 109, 71)', 'rgb(255, 255, 255)'], down: ['rgb(132, 32, 41)', 'rgb(159, 45, 52)', 'rgb(255, 255, 255)'] },
    { theme: 'light', up: ['rgb(143, 209, 174)', 'rgb(163, 217, 189)', 'rgb(15, 81, 50)'], down: ['rgb(240, 168, 174)', 'rgb(244, 188, 192)', 'rgb(132, 32, 41)'] },
  ])('$theme: flashes in its colours, passes the second at 10 % or 30 %, ends as the cell was, and turns back', async ({ theme, up, down }) => {
    await page.evaluate((mode) => (document.documentElement.dataset.agThemeMode = mode), theme)
    const colours = (times: number[]) =>
      page.$eval(
        cell('r1', 'price'),
        (el, at) =>
          at.map((t) => {
            const [flash] = el.getAnimations()
            flash.pause()
            flash.currentTime = t
            const style = getComputedStyle(el)
            return [style.backgroundColor, style.color]
          }),
        times,
      )
    const settled = await page.$eval(cell('r1', 'price'), (el) => getComputedStyle(el).color)
    const clear = (colour: string) => colour.replace('rgb(', 'rgba(').replace(')', ', 0)')
    await page.evaluate(() => (window as any).gridPage.setPrice('r1', 105))
    await expect.poll(() => page.getAttribute(cell('r1', 'price'), 'class')).toContain('grid-flash-up')
    expect(await colours([0, 200, 1999.9])).toEqual([
      [up[0], up[2]],
      [up[1], expect.any(String)],
      [clear(up[1]), settled],
    ])
    await page.evaluate(() => (window as any).gridPage.setPrice('r1', 99))
    await expect.poll(() => page.getAttribute(cell('r1', 'price'), 'class')).toContain('grid-flash-down')
    expect(await colours([0, 600])).toEqual([
      [down[0], down[2]],
      [down[1], expect.any(String)],
    ])
    await page.evaluate(() => {
      ;(window as any).riseAt = document.timeline.currentTime
      ;(window as any).gridPage.setPrice('r1', 101)
    })
    await expect.poll(() => page.getAttribute(cell('r1', 'price'), 'class')).toContain('grid-flash-up')
    // the rise's flash, left paused near its end, is rewound: it has run no longer than the time
    // since the rise, however long the machine took to get here. Both on the animations' own
    // clock, which stands at the start of the frame: a flash started in the rise's frame counts
    // from that frame's start, before the rise's wall-clock moment.
    const { states, played, sinceRise } = await page.$eval(cell('r1', 'price'), (el) => ({
      states: el.getAnimations().map((a) => a.playState),
      played: Number(el.getAnimations()[0]?.currentTime),
      sinceRise: Number(document.timeline.currentTime) - (window as any).riseAt,
    }))
    expect(states).toEqual(['running'])
    // the two are sums of float milliseconds: equal moments can differ in the last digits
    expect(played).toBeLessThanOrEqual(sinceRise + 1e-6)
  })
})

describe('row dragging with frozen data', () => {
  it('holds back rows that arrive during a drag and shows them after the drop', async () => {
    await page.goto(site.url('/tests/browser/pages/grid.html?drag'))
    await page.waitForSelector('.ag-row[row-id="r10"]')
    const from = await page.locator(cell('r1')).boundingBox()
    const to = await page.locator(cell('r3')).boundingBox()
    await page.mouse.move(from!.x + 20, from!.y + from!.height / 2)
    await page.mouse.down()
    for (let step = 1; step <= 10; step++) await page.mouse.move(from!.x + 20, from!.y + ((to!.y - from!.y) * step) / 10 + 5)
    await page.evaluate(() => (window as any).gridPage.setPrice('r9', 555))
    await page.waitForTimeout(100)
    expect(await page.textContent(cell('r9', 'price'))).toBe('108')
    await page.mouse.up()
    await expect.poll(() => events('row-reorder')).toHaveLength(1)
    const [[order]] = await events('row-reorder')
    expect((order as { id: string }[]).map((r) => r.id).slice(0, 3)).toEqual(['r2', 'r3', 'r1'])
    await expect.poll(() => page.textContent(cell('r9', 'price'))).toBe('555')
  })
})

describe('row grouping', () => {
  const shownRows = () =>
    page.$$eval('.ag-row', (rows) =>
      rows
        .sort((a, b) => Number(a.getAttribute('row-index')) - Number(b.getAttribute('row-index')))
        .map((r) => r.querySelector('.vk-group-cell__label')?.textContent ?? r.getAttribute('row-id')),
    )
  const groupCell = (label: string) => page.locator('.vk-group-cell', { hasText: label })

  it('groups by a header dragged onto the panel, opens and closes groups, sorts inside them, and ungroups', async () => {
    const gridErrors: string[] = []
    page.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warning') gridErrors.push(message.text())
    })
    await page.goto(site.url('/tests/browser/pages/grid.html?group'))
    await page.waitForSelector('.ag-row[row-id="r10"]')
    const panel = page.locator('[data-role="row-group-panel"]')
    await expect.poll(() => panel.textContent()).toContain('Drag here to set row groups')

    const header = await page.locator('.ag-header-cell[col-id="desk"]').boundingBox()
    const target = await panel.boundingBox()
    await page.mouse.move(header!.x + 20, header!.y + header!.height / 2)
    await page.mouse.down()
    for (let step = 1; step <= 10; step++) {
      await page.mouse.move(header!.x + 20 + step * 10, header!.y + ((target!.y + target!.height / 2 - header!.y) * step) / 10)
    }
    await page.mouse.up()

    await expect.poll(() => panel.locator('.vk-group-panel__chip').allTextContents()).toEqual([expect.stringContaining('Desk')])
    await expect.poll(shownRows).toEqual(['A', 'B'])
    await expect.poll(() => page.textContent('.ag-header-cell[col-id="vk-group"] .ag-header-cell-text')).toBe('Group')
    const groupColumn = await page.evaluate(() => {
      const api = (window as any).gridPage.api
      return { first: api.getAllDisplayedColumns()[0].getColId(), width: api.getColumn('vk-group').getActualWidth() }
    })
    expect(groupColumn.first).toBe('vk-group')
    expect(groupColumn.width).toBeGreaterThanOrEqual(180)
    await expect.poll(() => groupCell('A').textContent()).toContain('(5)')

    await groupCell('A').click()
    await expect.poll(shownRows).toEqual(['A', 'r1', 'r3', 'r5', 'r7', 'r9', 'B'])
    await groupCell('B').click()
    await page.evaluate(() => (window as any).gridPage.api.applyColumnState({ state: [{ colId: 'price', sort: 'desc' }] }))
    await expect.poll(shownRows).toEqual(['A', 'r9', 'r7', 'r5', 'r3', 'r1', 'B', 'r10', 'r8', 'r6', 'r4', 'r2'])
    await groupCell('A').click()
    await expect.poll(shownRows).toEqual(['A', 'B', 'r10', 'r8', 'r6', 'r4', 'r2'])

    // A group row is no data row: clicking it neither selects nor reports a row click.
    await page.locator('.ag-row', { has: groupCell('B') }).locator('.ag-cell[col-id="qty"]').click()
    expect(await events('row-click')).toEqual([])
    expect(await selected()).toEqual([])

    await panel.locator('.vk-group-panel__remove').click()
    await expect.poll(shownRows).toEqual(['r10', 'r9', 'r8', 'r7', 'r6', 'r5', 'r4', 'r3', 'r2', 'r1'])
    await expect.poll(() => page.locator('.ag-header-cell[col-id="vk-group"]').count()).toBe(0)
    expect(gridErrors).toEqual([])
  })
})
