// The window's shell state: active menu entry, sidebar flags and the current layout key.
// A window with a sidebar restores it from the desktop program and saves each change.
import { onBeforeUnmount, reactive, watch, type Ref } from 'vue'
import { loadWindowShellSnapshot, saveWindowShellSnapshot, type WindowShellSnapshot } from '@/window/shell/shellStorage'
import type { MenuOption } from './windowConfigs'

export interface ShellState {
  activeMenu: string
  collapsed: boolean
  showSidebar: boolean
  layoutKey: string | null
  hydrated: boolean
}

export const shellSnapshot = (state: ShellState): WindowShellSnapshot => ({
  activeMenu: state.activeMenu || null,
  collapsed: state.collapsed,
  showSidebar: state.showSidebar,
})

/** A stored entry the menu no longer offers (or none) selects the first one. */
function reconcile(state: ShellState, list: MenuOption[]): void {
  if (list.length && !list.some((o) => o.key === state.activeMenu)) state.activeMenu = list[0].key
}

function persistShell(state: ShellState): void {
  const save = () => {
    // A window whose sidebar is hidden keeps the shell it had.
    if (state.hydrated && state.showSidebar) saveWindowShellSnapshot(shellSnapshot(state)).catch(() => undefined)
  }
  watch(() => [state.activeMenu, state.collapsed, state.showSidebar], save)
  onBeforeUnmount(save)
}

async function restoreShell(state: ShellState, options: Ref<MenuOption[]>): Promise<void> {
  const stored = await loadWindowShellSnapshot().catch(() => null)
  if (stored) {
    state.activeMenu = stored.activeMenu ?? ''
    state.collapsed = stored.collapsed
    state.showSidebar = stored.showSidebar
    reconcile(state, options.value)
  }
  state.hydrated = true
}

export function useShellState(options: Ref<MenuOption[]>, hasSidebar: boolean): ShellState {
  const state = reactive<ShellState>({
    activeMenu: '',
    collapsed: !hasSidebar,
    showSidebar: hasSidebar,
    layoutKey: null,
    hydrated: !hasSidebar,
  })
  watch(options, (list) => reconcile(state, list), { immediate: true })
  if (hasSidebar) {
    persistShell(state)
    void restoreShell(state, options)
  }
  return state
}
