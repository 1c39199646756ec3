// The docking library's serialised layout as the screens read and build it, the panel
// definitions that default layouts are made of, and the check that a stored layout can be
// restored at all before the library is asked to.

export interface DockviewPanel {
  id: string
  component: string
  title: string
  params?: Record<string, unknown>
  tabComponent?: string
}

export interface SerializedPanel {
  id: string
  contentComponent?: string
  tabComponent?: string
  title?: string
  params?: Record<string, unknown>
  [member: string]: unknown
}

export interface GroupData {
  id: string
  views: string[]
  activeView?: string
  [member: string]: unknown
}

export type GridNode =
  | { type: 'branch'; data: GridNode[]; size: number; visible?: boolean }
  | { type: 'leaf'; data: GroupData; size: number; visible?: boolean }

export interface SerializedLayout {
  grid: { root: GridNode; width: number; height: number; orientation: 'HORIZONTAL' | 'VERTICAL' }
  panels: Record<string, SerializedPanel>
  activeGroup?: string
  [member: string]: unknown
}

export const DEFAULT_TAB_COMPONENT = 'EditableTab'

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

export const layoutHasPanels = (layout: unknown): boolean =>
  isObject(layout) && isObject(layout.panels) && Object.keys(layout.panels).length > 0

export const normalizeDockviewPanel = (panel: DockviewPanel): DockviewPanel => ({
  ...panel,
  tabComponent: panel.tabComponent ?? DEFAULT_TAB_COMPONENT,
})

export const normalizeDockviewDefaultPanels = (panels: DockviewPanel[] | null | undefined): DockviewPanel[] =>
  (panels ?? []).map(normalizeDockviewPanel)

/** Layouts from storage, a bootstrap or an older version: every tab gets the editable tab. */
export function normalizeSerializedDockviewLayout<T extends SerializedLayout | null | undefined>(layout: T): T {
  if (!layout) return layout
  const panels = Object.fromEntries(
    Object.entries(layout.panels ?? {}).map(([id, panel]) => [id, { ...panel, tabComponent: panel.tabComponent ?? DEFAULT_TAB_COMPONENT }]),
  )
  return { ...layout, panels }
}

function nodeProblem(node: unknown, panels: Record<string, unknown>, seen: Set<string>): string | null {
  if (!isObject(node) || typeof node.size !== 'number') return 'a grid node without a size'
  if (node.type === 'branch') {
    if (!Array.isArray(node.data)) return 'a branch without children'
    for (const child of node.data) {
      const problem = nodeProblem(child, panels, seen)
      if (problem) return problem
    }
    return null
  }
  if (node.type !== 'leaf' || !isObject(node.data)) return 'a grid node of unknown type'
  const group = node.data
  if (typeof group.id !== 'string' || !Array.isArray(group.views)) return 'a group without id or views'
  for (const view of group.views) {
    if (typeof view !== 'string' || !(view in panels)) return `a tab of unknown panel "${String(view)}"`
    if (seen.has(view)) return `panel "${view}" in two places`
    seen.add(view)
  }
  return null
}

/**
 * Why a stored layout cannot be shown, or null when it can: a broken grid, a tab naming a
 * panel the layout does not hold, or a panel whose screen this page does not know.
 */
export function unrestorableReason(layout: unknown, knownComponents: ReadonlySet<string>): string | null {
  if (!isObject(layout) || !isObject(layout.grid) || !isObject(layout.panels)) return 'not a layout'
  const grid = layout.grid
  if (typeof grid.width !== 'number' || typeof grid.height !== 'number') return 'a grid without size'
  if (grid.orientation !== 'HORIZONTAL' && grid.orientation !== 'VERTICAL') return 'a grid without orientation'
  for (const [id, panel] of Object.entries(layout.panels)) {
    if (!isObject(panel) || panel.id !== id) return `a malformed panel "${id}"`
    if (typeof panel.contentComponent !== 'string' || !knownComponents.has(panel.contentComponent)) {
      return `panel "${id}" of unknown kind "${String(panel.contentComponent)}"`
    }
  }
  return nodeProblem(grid.root, layout.panels, new Set())
}
