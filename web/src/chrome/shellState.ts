// The window's shell state: active menu entry, sidebar flags and the current layout key.
import { reactive, watch, type Ref } from 'vue'
import type { MenuOption } from './windowConfigs'

export interface ShellState {
  activeMenu: string
  collapsed: boolean
  showSidebar: boolean
  layoutKey: string | null
  hydrated: boolean
}

export function useShellState(options: Ref<MenuOption[]>, hasSidebar: boolean): ShellState {
  const state = reactive<ShellState>({
    activeMenu: '',
    collapsed: !hasSidebar,
    showSidebar: hasSidebar,
    layoutKey: null,
    hydrated: true,
  })
  // An unknown or empty key becomes the first option.
  watch(
    options,
    (list) => {
      if (list.length && !list.some((o) => o.key === state.activeMenu)) state.activeMenu = list[0].key
    },
    { immediate: true },
  )
  return state
}
