// Panel screens and dock controls are found by name: stored layouts, default panels and
// panels added from the controls all name their screens, so the names are global.
import type { App } from 'vue'
import { panelRegistry } from '@/panels/panelRegistry'
import { withReadyMark } from './panelReadyMark'
import EditableTab from '@/components/dockviewControls/EditableTab.vue'
import LeftActions from '@/components/dockviewControls/LeftActions.vue'
import RightActions from '@/components/dockviewControls/RightActions.vue'
import EmptyWorkspaceWatermark from '@/components/dockviewControls/EmptyWorkspaceWatermark.vue'

export const DOCK_CONTROL_COMPONENTS = {
  EditableTab,
  leftactions: LeftActions,
  rightactions: RightActions,
  DockviewEmpty: EmptyWorkspaceWatermark,
}

export function registerDockingComponents(app: App): void {
  for (const [name, screen] of Object.entries(panelRegistry)) app.component(name, withReadyMark(name, screen))
  for (const [name, control] of Object.entries(DOCK_CONTROL_COMPONENTS)) app.component(name, control)
}
