// New native windows opened by the page, and the single-panel pop-up built on them.
import { openWindow } from '@/api/windows'
import type { OpenWindowRequest } from '@/api/types'
import { getWindowLabel } from '@/api/page'
import { asJsonValue } from '@/shared/api'
import { DEFAULT_WINDOW_SIZE } from '@/utils/windowDefaults'

export const WindowService = {
  /** Completes the request with defaults, opens the window and resolves with its label. */
  async openWindow(request: Partial<OpenWindowRequest> = {}): Promise<string> {
    const full: OpenWindowRequest = {
      label: `window-${Date.now()}`,
      title: null,
      url: '/popup',
      width: DEFAULT_WINDOW_SIZE.width,
      height: DEFAULT_WINDOW_SIZE.height,
      x: null,
      y: null,
      isMaximized: null,
      isMinimized: null,
      parentWindow: getWindowLabel(),
      dockviewLayouts: null,
      dockviewPanels: null,
      panelStateMap: null,
      ...request,
    }
    const reply = await openWindow(full)
    return reply.label
  },
}

export interface SinglePanel {
  id: string
  component: string
  title: string
  params?: Record<string, unknown>
  tabComponent?: string
}

export interface SinglePanelPopupRequest {
  label: string
  title: string
  layoutKey: string
  panel: SinglePanel
  width?: number
  height?: number
}

export function singlePanelLayout(panel: SinglePanel, width: number, height: number) {
  return {
    activeGroup: '1',
    grid: {
      width,
      height,
      orientation: 'HORIZONTAL',
      root: {
        type: 'branch',
        data: [{ type: 'leaf', data: { id: '1', views: [panel.id], activeView: panel.id }, size: width }],
        size: height,
      },
    },
    panels: {
      [panel.id]: {
        id: panel.id,
        contentComponent: panel.component,
        tabComponent: panel.tabComponent ?? 'EditableTab',
        title: panel.title,
        params: panel.params,
      },
    },
  }
}

export function openSinglePanelDockviewPopup({ label, title, layoutKey, panel, width = 420, height = 820 }: SinglePanelPopupRequest) {
  return WindowService.openWindow({
    label,
    title,
    width,
    height,
    url: `/popup?layoutKey=${encodeURIComponent(layoutKey)}`,
    dockviewLayouts: { [layoutKey]: asJsonValue(singlePanelLayout(panel, width, height)) },
    dockviewPanels: {
      [layoutKey]: [{ id: panel.id, title: panel.title, component: panel.component, params: asJsonValue(panel.params ?? null) }],
    },
  })
}
