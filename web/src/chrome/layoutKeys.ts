// Which docking layouts a window offers and which of them is current.
import type { BootstrapPanel } from '@/bootstrap/windowBootstrap'
import { windowConfigs, type LayoutPanel, type WindowType } from './windowConfigs'

export function firstQueryValue(value: unknown): string | null {
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' && first !== '' ? first : null
}

export function layoutKeysFor(
  kind: WindowType,
  queryLayoutKey: string | null,
  bootstrapPanels: Record<string, BootstrapPanel[]> | null,
): string[] {
  if (kind === 'main') return Object.keys(windowConfigs.main.layouts)
  if (kind !== 'popupDockview') return []
  if (queryLayoutKey) return [queryLayoutKey]
  return bootstrapPanels ? Object.keys(bootstrapPanels) : []
}

export function currentLayoutKeyFor(
  kind: WindowType,
  keys: string[],
  activeMenu: string,
  shellLayoutKey: string | null,
): string | null {
  if (keys.length === 0) return null
  if (kind === 'popupDockview') return keys[0]
  if (kind !== 'main') return null
  if (keys.includes(activeMenu)) return activeMenu
  if (shellLayoutKey && keys.includes(shellLayoutKey)) return shellLayoutKey
  return keys.includes('dashboard') ? 'dashboard' : keys[0]
}

export function defaultPanelsFor(
  kind: WindowType,
  layoutKey: string | null,
  bootstrapPanels: Record<string, BootstrapPanel[]> | null,
): LayoutPanel[] {
  if (!layoutKey) return []
  if (kind === 'popupDockview') return bootstrapPanels?.[layoutKey] ?? []
  const configured = windowConfigs[kind].layouts[layoutKey]
  return configured ? [configured] : []
}
