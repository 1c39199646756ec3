// The page-side reader of the window's injected bootstrap record: normalised once per page,
// handed to each consumer at most once per window (also across reloads, through session
// storage), and the source of the workspace id that persistence writes go to.

export interface BootstrapPanel {
  id: string
  title: string
  component: string
  params?: Record<string, unknown>
}

export interface WindowShellSnapshot {
  activeMenu: string
  collapsed: boolean
  showSidebar: boolean
}

export interface WindowBootstrapPayload {
  label: string
  workspaceId: string | null
  parentWindow: string | null
  dockviewLayouts: Record<string, unknown> | null
  dockviewPanels: Record<string, BootstrapPanel[]> | null
  panelStateMap: Record<string, unknown> | null
  windowShellLayout: WindowShellSnapshot | null
}

declare global {
  interface Window {
    __WINDOW_BOOTSTRAP__?: unknown
  }
}

export const CONSUMED_KEY = 'vozira-kelvo:window-bootstrap-consumed'
export const WORKSPACE_KEY = 'vozira-kelvo:active-workspace-id'
const LOG = '[window/bootstrap]'

type Cached = { state: 'unloaded' } | { state: 'loaded'; payload: WindowBootstrapPayload | null }

let cached: Cached = { state: 'unloaded' }
let loading: Promise<WindowBootstrapPayload | null> | null = null
let served = new Set<string>()
let claims: Set<string> | null = null

const storage = (): Storage | null => {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage
  } catch {
    return null
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function storedClaims(): Set<string> {
  if (claims) return claims
  claims = new Set()
  let raw: string | null = null
  try {
    raw = storage()?.getItem(CONSUMED_KEY) ?? null
  } catch {
    raw = null
  }
  if (raw === null) return claims
  try {
    const parsed: unknown = JSON.parse(raw)
    if (isObject(parsed)) for (const [key, value] of Object.entries(parsed)) if (value) claims.add(key)
  } catch (error) {
    console.warn(`${LOG} ⚠️ Failed to parse session flag cache:`, error)
  }
  return claims
}

function writeClaims(map: Set<string>): void {
  const store = storage()
  if (map.size === 0) {
    try {
      store?.removeItem(CONSUMED_KEY)
    } catch (error) {
      console.warn(`${LOG} ⚠️ Failed to clear session flag:`, error)
    }
    return
  }
  try {
    store?.setItem(CONSUMED_KEY, JSON.stringify(Object.fromEntries([...map].map((key) => [key, true]))))
  } catch (error) {
    console.warn(`${LOG} ⚠️ Failed to persist session flag:`, error)
  }
}

export function isWindowBootstrapConsumed(key = 'default'): boolean {
  if (served.has(key)) return true
  if (storedClaims().has(key)) {
    served.add(key)
    return true
  }
  return false
}

export function markWindowBootstrapConsumed(key = 'default'): void {
  served.add(key)
  const map = storedClaims()
  if (!map.has(key)) {
    map.add(key)
    writeClaims(map)
  }
}

export function resetWindowBootstrapConsumedFlag(key?: string): void {
  const map = storedClaims()
  if (key === undefined) {
    served = new Set()
    map.clear()
  } else {
    served.delete(key)
    map.delete(key)
  }
  writeClaims(map)
}

export function getSessionWorkspaceId(): string | null {
  try {
    const value = storage()?.getItem(WORKSPACE_KEY)?.trim()
    return value ? value : null
  } catch {
    return null
  }
}

export function setSessionWorkspaceId(workspaceId: string | null): void {
  const value = workspaceId?.trim()
  try {
    if (value) storage()?.setItem(WORKSPACE_KEY, value)
    else storage()?.removeItem(WORKSPACE_KEY)
  } catch (error) {
    console.warn(`${LOG} ⚠️ Failed to persist workspace id:`, error)
  }
}

const objectOrNull = <T>(value: unknown): T | null => (isObject(value) ? (value as T) : null)
const textOrNull = (value: unknown): string | null =>
  value === undefined || value === null ? null : String(value)

function normalise(record: Record<string, unknown>): WindowBootstrapPayload {
  return {
    label: record.label === undefined || record.label === null ? 'unknown' : String(record.label),
    // A record injected before a workspace switch must not steer writes back to the old workspace.
    workspaceId: getSessionWorkspaceId() ?? textOrNull(record.workspaceId),
    parentWindow: textOrNull(record.parentWindow),
    dockviewLayouts: objectOrNull(record.dockviewLayouts),
    dockviewPanels: objectOrNull(record.dockviewPanels),
    panelStateMap: objectOrNull(record.panelStateMap),
    windowShellLayout: objectOrNull(record.windowShellLayout),
  }
}

async function load(): Promise<WindowBootstrapPayload | null> {
  if (cached.state === 'loaded') return cached.payload
  if (loading) return loading
  loading = (async () => {
    let payload: WindowBootstrapPayload | null = null
    if (typeof window === 'undefined') {
      console.warn(`${LOG} ❌ No window object — returning null.`)
    } else {
      const injected = window.__WINDOW_BOOTSTRAP__
      console.debug(`${LOG} injected record:`, injected)
      if (!isObject(injected)) {
        console.warn(`${LOG} ⚠️ No valid bootstrap payload found.`)
      } else {
        payload = normalise(injected)
        console.info(`${LOG} ✅ Bootstrap payload loaded:`, payload)
        setSessionWorkspaceId(payload.workspaceId)
        delete window.__WINDOW_BOOTSTRAP__
      }
    }
    cached = { state: 'loaded', payload }
    return payload
  })()
  try {
    return await loading
  } finally {
    loading = null
  }
}

export async function awaitWindowBootstrap(key = 'default'): Promise<WindowBootstrapPayload | null> {
  if (isWindowBootstrapConsumed(key)) return null
  const payload = await load()
  markWindowBootstrapConsumed(key)
  return payload
}

export const getWindowBootstrapPayload = (): Promise<WindowBootstrapPayload | null> => load()

export async function resolvePersistenceWorkspaceId(): Promise<string | null> {
  const session = getSessionWorkspaceId()
  if (session) return session
  // Login and main windows may have no record; loading would only warn about it.
  if (typeof window === 'undefined' || !isObject(window.__WINDOW_BOOTSTRAP__)) return null
  const payload = await load()
  return payload?.workspaceId?.trim() || null
}

export function clearWindowBootstrapCache(removeGlobalOnly = false): void {
  if (removeGlobalOnly) {
    if (typeof window !== 'undefined') delete window.__WINDOW_BOOTSTRAP__
    return
  }
  cached = { state: 'unloaded' }
  loading = null
  resetWindowBootstrapConsumedFlag()
}

export async function consumeBootstrapPanelStateMap(windowLabel: string): Promise<Record<string, unknown> | null> {
  const payload = await awaitWindowBootstrap('panel-state/hydration')
  const map = payload?.panelStateMap
  if (!map) return null
  const count = Object.keys(map).length
  if (count === 0) {
    console.info(`${LOG} ℹ️ Bootstrap panel state map is empty.`)
    return null
  }
  console.info(`${LOG} ♻️ Restoring ${count} panel snapshot(s) for window "${windowLabel}" from bootstrap.`)
  return map
}
