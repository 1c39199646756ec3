import { beforeEach, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { serveBuiltPages, useSiteAndBrowser } from './harness'
import { commandCalls, scriptMock, type Scenario } from './mockScenario'
import { tabTo } from './keyboard'

const run = useSiteAndBrowser(serveBuiltPages)
let context: BrowserContext

beforeEach(async () => {
  await context?.close()
  context = await run.browser.newContext({ viewport: { width: 1280, height: 800 } })
})

const signedIn: Scenario = {
  label: 'main',
  session: { username: 'ann', token: 't' },
  bootstrap: { label: 'main', workspaceId: 'default' },
  workspaceStore: { workspaces: ['default', 'scalping'], active: 'default' },
}

async function openMain(scenario: Scenario = signedIn): Promise<Page> {
  const page = await context.newPage()
  await scriptMock(page, scenario)
  await page.goto(run.site.url('/main'))
  await page.waitForSelector('.dv-tab')
  return page
}

/** The layouts the page stored for the main window, by key. */
const storedLayouts = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('mock:layouts') ?? '{}').main ?? {}) as Promise<Record<string, any>>

const groupViews = (layout: any): string[][] => {
  const out: string[][] = []
  const walk = (node: any) => (node.type === 'leaf' ? out.push(node.data.views) : node.data.forEach(walk))
  walk(layout.grid.root)
  return out
}

const panel = (id: string, title: string, contentComponent = 'orders') => ({ id, contentComponent, title })
const leaf = (id: string, views: string[]) => ({ type: 'leaf', size: 500, data: { id, views, activeView: views[0] } })
const twoGroups = {
  grid: { root: { type: 'branch', size: 700, data: [leaf('1', ['p1', 'p2']), leaf('2', ['p3'])] }, width: 1000, height: 700, orientation: 'HORIZONTAL' },
  panels: { p1: panel('p1', 'Orders A'), p2: panel('p2', 'Orders B'), p3: panel('p3', 'Fills', 'trades') },
  activeGroup: '1',
}

/** Puts layouts into the mock's storage before the page's scripts run. */
const seedLayouts = (page: Page, layouts: Record<string, unknown>) =>
  page.addInitScript((l) => {
    if (!localStorage.getItem('mock:layouts')) localStorage.setItem('mock:layouts', JSON.stringify({ main: l }))
  }, layouts)

async function openSeeded(layouts: Record<string, unknown>): Promise<Page> {
  const page = await context.newPage()
  await seedLayouts(page, layouts)
  await scriptMock(page, signedIn)
  await page.goto(run.site.url('/main'))
  await page.waitForSelector('.dv-tab')
  return page
}

const tab = (id: string) => `.dv-tab:has([data-panel-id="${id}"])`
/** The panel ids of each group on screen, grid groups in order. */
const groupsOnScreen = (page: Page) =>
  page.$$eval('.dv-groupview', (groups) =>
    groups.map((g) => [...g.querySelectorAll('[data-panel-id]')].map((e) => e.getAttribute('data-panel-id'))),
  )

describe('docking screen', () => {
  it('shows the default panel of the dashboard and stores it at once', async () => {
    const page = await openMain()
    await expect.poll(async () => (await storedLayouts(page)).dashboard?.panels).toHaveProperty('dashboard')
    await expect.poll(() => page.textContent('.dv-tab')).toContain('Watchlist')
  })

  it('shows the default titles of known panels in Chinese and keeps them stored in English; typed titles stay as typed', async () => {
    const page = await context.newPage()
    await seedLayouts(page, { dashboard: { ...twoGroups, panels: { ...twoGroups.panels, p1: panel('p1', 'Orders'), p3: panel('p3', 'Trade Fills', 'trades') } } })
    await scriptMock(page, { ...signedIn, settings: { language: 'zh' } })
    await page.goto(run.site.url('/main'))
    await page.waitForSelector(tab('p3'))
    const labels = () => page.$$eval('.editable-tab__label', (els) => els.map((e) => e.textContent))
    await expect.poll(labels).toEqual(['订单', 'Orders B', '成交'])
    // Renaming without a change keeps the stored English title.
    await page.dblclick(`${tab('p1')} .editable-tab__label`)
    await page.keyboard.press('Enter')
    await page.dragAndDrop(tab('p2'), '.dv-groupview >> nth=1')
    await expect.poll(async () => groupViews((await storedLayouts(page)).dashboard)).toEqual([['p1'], ['p3', 'p2']])
    expect((await storedLayouts(page)).dashboard.panels.p1.title).toBe('Orders')
    // A panel added with the plus button has no title of its own.
    await page.click('.dv-groupview >> nth=0 >> [data-test="add-panel"]')
    await expect.poll(labels).toEqual(['订单', '新面板', '成交', 'Orders B'])
  })

  it('switching the sidebar entry shows the layout of that entry, and coming back restores the first', async () => {
    const page = await openSeeded({ dashboard: twoGroups })
    await page.click('[data-test="sidebar-menu"] .n-menu-item:has-text("Orders")')
    await page.waitForSelector(tab('orders-table'))
    await expect.poll(async () => Object.keys((await storedLayouts(page)).orders?.panels ?? {})).toEqual(['orders-table'])
    await page.click('[data-test="sidebar-menu"] .n-menu-item:has-text("Dashboard")')
    await page.waitForSelector(tab('p3'))
    await expect.poll(() => groupsOnScreen(page)).toEqual([['p1', 'p2'], ['p3']])
    await expect.poll(async () => Object.keys((await storedLayouts(page)).dashboard.panels)).toEqual(['p1', 'p2', 'p3'])
  })

  it('moves a panel to another group by dragging its tab, stores the move and shows it again after a reload', async () => {
    const page = await openSeeded({ dashboard: twoGroups })
    await expect.poll(() => groupsOnScreen(page)).toEqual([['p1', 'p2'], ['p3']])
    const target = (await page.$$('.dv-groupview'))[1]
    const box = (await target.boundingBox())!
    await page.dragAndDrop(tab('p2'), '.dv-groupview >> nth=1', { targetPosition: { x: box.width / 2, y: box.height / 2 } })
    await expect.poll(() => groupsOnScreen(page)).toEqual([['p1'], ['p3', 'p2']])
    await expect.poll(async () => groupViews((await storedLayouts(page)).dashboard)).toEqual([['p1'], ['p3', 'p2']])
    expect(await commandCalls(page, 'update_panel_ui_state')).toEqual([]) // a moved panel keeps its saved state
    await page.reload()
    await page.waitForSelector(tab('p2'))
    await expect.poll(() => groupsOnScreen(page)).toEqual([['p1'], ['p3', 'p2']])
    await expect.poll(() => page.textContent(tab('p2'))).toContain('Orders B')
  })

  it('a tab behind, never shown, dragged to the front of another group builds its screen there', async () => {
    const layout = {
      ...twoGroups,
      grid: { ...twoGroups.grid, root: { ...twoGroups.grid.root, data: [leaf('1', ['p1', 'p2']), leaf('2', ['p3', 'p4'])] } },
      panels: { ...twoGroups.panels, p4: panel('p4', 'Fills B', 'trades') },
    }
    const page = await openSeeded({ dashboard: layout })
    await expect.poll(() => groupsOnScreen(page)).toEqual([['p1', 'p2'], ['p3', 'p4']])
    const box = (await page.locator('.dv-groupview >> nth=1').boundingBox())!
    await page.dragAndDrop(tab('p2'), '.dv-groupview >> nth=1', { targetPosition: { x: box.width / 2, y: box.height / 2 } })
    await expect.poll(() => groupsOnScreen(page)).toEqual([['p1'], ['p3', 'p4', 'p2']])
    await page.waitForSelector('.dv-groupview >> nth=1 >> [data-panel-component="orders"]')
  })

  it('floats a panel with shift-drag and keeps it floating after a reload', async () => {
    const page = await openSeeded({ dashboard: twoGroups })
    const box = (await page.locator(tab('p2')).boundingBox())!
    await page.keyboard.down('Shift')
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await page.mouse.move(box.x + 200, box.y + 250, { steps: 8 })
    await page.mouse.up()
    await page.keyboard.up('Shift')
    await page.waitForSelector(`.dv-resize-container ${tab('p2')}`)
    await expect
      .poll(async () => ((await storedLayouts(page)).dashboard?.floatingGroups ?? []).map((f: any) => f.data.views))
      .toEqual([['p2']])
    expect(await commandCalls(page, 'update_panel_ui_state')).toEqual([])
    await page.reload()
    await page.waitForSelector(`.dv-resize-container ${tab('p2')}`)
    await expect.poll(() => groupsOnScreen(page)).toContainEqual(['p1'])
  })

  it('shows the default layout for a stored layout it cannot restore, says so, and keeps the stored text', async () => {
    const broken = { ...twoGroups, panels: { ...twoGroups.panels, p3: panel('p3', 'Chart', 'chart3d') } }
    const page = await openSeeded({ dashboard: broken })
    await page.waitForSelector(tab('dashboard'))
    await page.waitForSelector('.n-notification:has-text("Layout could not be restored")')
    await expect.poll(async () => (await storedLayouts(page))['dashboard#unrestorable']).toEqual(broken)
    await expect.poll(async () => Object.keys((await storedLayouts(page)).dashboard.panels)).toEqual(['dashboard'])
  })
})

describe('dock controls', () => {
  it('renames a tab in place; a blank name keeps the title; the new title is stored', async () => {
    const page = await openSeeded({ dashboard: twoGroups })
    const label = `${tab('p3')} .editable-tab__label`
    await page.dblclick(label)
    await page.keyboard.press('Control+A')
    await page.keyboard.type('   ')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent(label)).toBe('Fills')
    await page.dblclick(label)
    await page.keyboard.type('ES fills')
    await page.keyboard.press('Escape')
    await expect.poll(() => page.textContent(label)).toBe('Fills')
    await page.dblclick(label)
    await page.keyboard.type('ES fills')
    await page.keyboard.press('Enter')
    await expect.poll(async () => (await storedLayouts(page)).dashboard.panels.p3.title).toBe('ES fills')
  })

  it('closing the last group from its header asks first, then stores the empty layout', async () => {
    const single = { ...twoGroups, grid: { ...twoGroups.grid, root: { type: 'branch', size: 700, data: [leaf('2', ['p3'])] } }, panels: { p3: twoGroups.panels.p3 } }
    const page = await openSeeded({ dashboard: single })
    await page.click('[data-test="close-group"]')
    await page.click('[data-test="close-confirm-ok"]')
    await page.waitForSelector('[data-test="watermark-add"]')
    await expect.poll(async () => (await storedLayouts(page)).dashboard.panels).toEqual({})
    // the removed panel's saved states are cleared, view state first
    const cleared = async () =>
      [...(await commandCalls(page, 'update_panel_ui_state')), ...(await commandCalls(page, 'update_panel_data_state'))].map((a: any) => a.dto)
    await expect.poll(cleared).toEqual([
      expect.objectContaining({ panelId: 'p3', dockviewKey: 'dashboard', componentName: 'trades', clearUi: true }),
      expect.objectContaining({ panelId: 'p3', dockviewKey: 'dashboard', componentName: 'trades', clearData: true }),
    ])
  })

  it('a pop-out window shows its injected layout on first open and stores it under its own label', async () => {
    const page = await context.newPage()
    const label = 'popup-2-1700000000000'
    const injected = { ...twoGroups, grid: { ...twoGroups.grid, root: { type: 'branch', size: 700, data: [leaf('2', ['p3'])] } }, panels: { p3: twoGroups.panels.p3 } }
    await scriptMock(page, { ...signedIn, label, bootstrap: { label, workspaceId: 'default', dockviewLayouts: { '2': injected } } })
    await page.goto(run.site.url('/popup?layoutKey=2'))
    await page.waitForSelector(tab('p3'))
    await expect
      .poll(() => page.evaluate((l) => JSON.parse(localStorage.getItem('mock:layouts') ?? '{}')[l]?.['2']?.panels, label))
      .toHaveProperty('p3')
  })
})

describe('workspace dialog, keyboard only', () => {
  const rows = (page: Page) => page.$$eval('[data-workspace-id]', (r) => r.map((e) => e.getAttribute('data-workspace-id')))

  it('adds a workspace, deletes another after confirming, and switches, reloading under the new one', async () => {
    const page = await openMain()
    await tabTo(page, '[data-test="workspace-selector"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-test="workspace-manager"]')
    await expect.poll(() => page.textContent('[data-test="workspace-selection"]')).toBe('default')

    await tabTo(page, '[data-test="workspace-new-id"]')
    await page.keyboard.type(' swing ')
    await page.keyboard.press('Enter')
    await expect.poll(() => rows(page)).toEqual(['default', 'scalping', 'swing'])
    await expect.poll(() => page.textContent('[data-test="workspace-selection"]')).toBe('swing')

    await tabTo(page, '[data-workspace-id="scalping"]')
    await page.keyboard.press('Enter')
    await tabTo(page, '[data-test="workspace-delete"]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('.n-dialog:has-text("Delete Workspace")')
    await tabTo(page, 'button', { dialog: 'Delete Workspace', label: 'Delete' })
    await page.keyboard.press('Enter')
    await expect.poll(() => rows(page)).toEqual(['default', 'swing'])
    // The confirmation hands the focus back as it leaves: tabbing on before it has gone
    // races that hand-back.
    await page.waitForSelector('.n-dialog:has-text("Delete Workspace")', { state: 'detached' })

    await tabTo(page, '[data-workspace-id="swing"]')
    await page.keyboard.press('Enter')
    // As a trader would: the selection shows the row before the switch is pressed (the list
    // refreshed after the delete may still be settling the selection).
    await expect.poll(() => page.textContent('[data-test="workspace-selection"]')).toBe('swing')
    await tabTo(page, 'button', { dialog: 'Workspaces', label: 'Switch' })
    await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')])
    await page.waitForSelector('.dv-tab')
    expect(await page.evaluate(() => sessionStorage.getItem('vozira-kelvo:active-workspace-id'))).toBe('swing')
    await expect.poll(() => page.textContent('[data-test="workspace-selector"]')).toContain('swing')
    const calls = await commandCalls(page, 'list_workspaces')
    expect(calls).toHaveLength(0) // a fresh page after the reload
  })
})
