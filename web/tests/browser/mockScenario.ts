// Scripts the page's mock shell before the page's own scripts run: a session (or none), a
// mode manifest, remembered-user preferences, injected settings, and a sign-in that waits
// for the test to finish it. The mock reaches the built page through the fake bridge.
import { afterEach } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { installFakeBridge, serveBuiltPages, useSiteAndBrowser } from './harness'

export interface Scenario {
  label?: string
  mode?: 'zelk' | 'vj'
  session?: { username: string; token: string } | null
  settings?: Record<string, unknown>
  preferences?: Record<string, { username: string; password: string | null; remember_credentials: boolean }>
  recentUsernames?: string[]
  /** The window's injected bootstrap record. */
  bootstrap?: Record<string, unknown>
  /**
   * Answers the layout, panel-state, shell and workspace commands from the page's local
   * storage, so that what a page saved is there again after a reload.
   */
  workspaceStore?: { workspaces: string[]; active: string }
  /** Layouts of the window by key, in the workspace store before the page first loads. */
  layouts?: Record<string, unknown>
  /** What the trading snapshots answer (empty when not given); order and alert commands are recorded. */
  trading?: { orders?: unknown[]; fills?: unknown[]; positions?: unknown[]; alerts?: unknown[] }
  /** Commands answered with a fixed value, whatever their arguments. */
  answers?: Record<string, unknown>
}

export async function scriptMock(page: Page, scenario: Scenario = {}): Promise<void> {
  await page.addInitScript((s: Scenario) => {
    const w = window as any
    if (s.settings) w.__APP_SETTINGS__ = Object.freeze(s.settings)
    if (s.bootstrap) w.__WINDOW_BOOTSTRAP__ = s.bootstrap
    w.__KELVO_MOCK_SETUP__ = (mock: any) => {
      w.__mock = mock
      mock.setWindowLabel(s.label ?? 'login')
      const none = () => null
      const quietCommands = [
        'show_window_by_label',
        'change_theme',
        'change_language',
        'update_app_settings',
        'get_metadata_snapshot',
        'get_update_runtime_diagnostics',
        'append_update_runtime_log',
        // no release history: the Recovery card of the settings view shows none
        'fetch_release_json',
      ]
      for (const cmd of quietCommands) {
        mock.handle(cmd, none)
      }
      mock.handle('get_app_settings', () => s.settings ?? {})
      mock.handle('get_session', () => s.session ?? null)
      mock.handle('list_trading_accounts', () => ({ revision: 1, merged_accounts: [], accounts_by_connection: {} }))
      mock.handle('get_mode_manifest', () => ({
        mode_id: s.mode ?? 'zelk',
        mode_type: s.mode ?? 'zelk',
        brand: { name: 'Vozira', product_name: 'Vozira Kelvo', logo: '' },
        features: [],
      }))
      mock.handle('get_login_preferences', (args: { username?: string } = {}) => {
        const recent = s.recentUsernames ?? []
        const user = args.username && recent.includes(args.username) ? args.username : recent[0]
        const prefs = user ? s.preferences?.[user] : undefined
        return { username: '', password: null, remember_credentials: false, ...prefs, recent_usernames: recent }
      })
      if (s.workspaceStore) {
        if (s.layouts && !localStorage.getItem('mock:layouts')) {
          localStorage.setItem('mock:layouts', JSON.stringify({ [s.label ?? 'login']: s.layouts }))
        }
        const read = (key: string, fallback: unknown) => JSON.parse(localStorage.getItem(`mock:${key}`) ?? 'null') ?? fallback
        const write = (key: string, value: unknown) => localStorage.setItem(`mock:${key}`, JSON.stringify(value))
        const layouts = () => read('layouts', {}) as Record<string, Record<string, unknown>>
        const workspaces = () => read('workspaces', s.workspaceStore!.workspaces) as string[]
        const active = () => read('active', s.workspaceStore!.active) as string
        const summary = (id: string) => ({ workspaceId: id, isActive: id === active() })
        mock.handle('update_dockview_layout', (a: any) => {
          const all = layouts()
          all[a.layoutDto.label] = { ...all[a.layoutDto.label], ...a.layoutDto.dockviewLayouts }
          write('layouts', all)
        })
        mock.handle('get_window_dockview_layout_for_key', (a: any) => {
          const layout = layouts()[a.req.windowLabel]?.[a.req.layoutKey]
          return layout === undefined ? null : { [a.req.layoutKey]: layout }
        })
        for (const cmd of ['update_panel_ui_state', 'update_panel_data_state', 'update_window_shell_state']) mock.handle(cmd, none)
        mock.handle('get_current_window_panel_state', none)
        mock.handle('get_current_window_shell_state', () => read('shell', null))
        mock.handle('list_workspaces', () => workspaces().map(summary))
        mock.handle('create_workspace', (a: any) => {
          write('workspaces', [...workspaces(), a.req.workspaceId])
          return summary(a.req.workspaceId)
        })
        mock.handle('rename_workspace', (a: any) => {
          write('workspaces', workspaces().map((id) => (id === a.req.workspaceId ? a.req.newWorkspaceId : id)))
          if (active() === a.req.workspaceId) write('active', a.req.newWorkspaceId)
          return summary(a.req.newWorkspaceId)
        })
        mock.handle('delete_workspace', (a: any) => write('workspaces', workspaces().filter((id) => id !== a.req.workspaceId)))
        mock.handle('switch_workspace', (a: any) => {
          write('active', a.req.workspaceId)
          return summary(a.req.workspaceId)
        })
        mock.handle('reset_workspace', (a: any) => summary(a.req.workspaceId))
        mock.handle('reset_all_workspaces', () => summary('default'))
      }
      const trading = s.trading ?? {}
      mock.handle('order_snapshot', () => ({ lastSeq: 0, orders: trading.orders ?? [] }))
      mock.handle('trade_fill_snapshot', () => ({ lastSeq: 0, fills: trading.fills ?? [], normalizationUpdates: [] }))
      mock.handle('trader_position_snapshot', () => ({ positions: trading.positions ?? [] }))
      mock.handle('order_alert_snapshot', () => ({ lastSeq: 0, alerts: trading.alerts ?? [] }))
      mock.handle('acknowledge_order_alert', none)
      for (const cmd of ['outright_order_ops', 'strategy_order_ops']) mock.handle(cmd, () => 'sent')
      mock.handle('append_order_audit_event', none)
      // What a main window's watchlist sends as it shows, hides and changes its rows.
      for (const cmd of ['md_subscribe_symbols', 'md_unsubscribe_symbols', 'md_set_visibility']) mock.handle(cmd, () => 'success')
      for (const [cmd, value] of Object.entries(s.answers ?? {})) mock.handle(cmd, () => value)
      w.__loginCalls = []
      mock.handle(
        'login',
        (args: unknown) =>
          new Promise((resolve, reject) => {
            w.__loginCalls.push(args)
            w.__finishLogin = (error?: unknown) => (error ? reject(error) : resolve(null))
          }),
      )
      // A test's own commands, set by an init script added before this one.
      w.__KELVO_MOCK_EXTRA__?.(mock)
    }
  }, scenario)
  await installFakeBridge(page)
}

export const commandCalls = (page: Page, cmd: string) =>
  page.evaluate((c) => (window as any).__mock.calls.filter((call: any) => call.cmd === c).map((call: any) => call.args), cmd)

export const emit = (page: Page, topic: string, payload: unknown) =>
  page.evaluate(([t, p]) => (window as any).__mock.emit(t, p), [topic, payload] as const)

/** Ann signed in to the main window of the default workspace, its dashboard laid out as `layout`. */
export const signedInMain = (layout: unknown, settings: Record<string, unknown>): Scenario => ({
  label: 'main',
  session: { username: 'ann', token: 't' },
  bootstrap: { label: 'main', workspaceId: 'default' },
  workspaceStore: { workspaces: ['default'], active: 'default' },
  layouts: { dashboard: layout },
  settings,
})

/** Both languages in both themes, the looks every screen is checked in. */
export const LOOKS = [
  ['en', 'light'],
  ['en', 'dark'],
  ['zh', 'light'],
  ['zh', 'dark'],
] as const

/**
 * The built pages in Chromium for the calling test file; each test gets a browser context of
 * its own, so the windows one test opens share their broadcast channels with each other only.
 */
export function useScriptedWindows() {
  const run = useSiteAndBrowser(serveBuiltPages)
  let context: BrowserContext | undefined
  afterEach(async () => {
    await context?.close()
    context = undefined
  })
  return {
    run,
    /** Opens a window on a scripted mock; the test's first window sets the viewport. */
    async open(path: string, viewport: { width: number; height: number }, scenario: Scenario = {}): Promise<Page> {
      context ??= await run.browser.newContext({ viewport })
      const page = await context.newPage()
      await scriptMock(page, scenario)
      await page.goto(run.site.url(path))
      return page
    },
  }
}
