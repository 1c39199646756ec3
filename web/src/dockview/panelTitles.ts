// Tab titles in the trader's language. Layouts keep the titles as they were written (the
// default panels' in English, and the stored layout format stays so), so a known panel whose
// title is still one of its English defaults shows its catalogue name; a title the trader
// typed is shown as typed.
import { MAIN_LAYOUTS } from '@/chrome/windowConfigs'
import { PANEL_OPTIONS } from '@/components/dockviewControls/panelOptions'
import { currentLanguage, t } from '@/i18n'

const labelKeys = new Map(PANEL_OPTIONS.map((option) => [option.component, option.labelKey]))

const defaultTitles = new Map<string, Set<string>>()
for (const { component, title } of [...PANEL_OPTIONS, ...Object.values(MAIN_LAYOUTS)]) {
  defaultTitles.set(component, (defaultTitles.get(component) ?? new Set()).add(title))
}

/** The title to show for a panel of `component` whose stored title is `title`. */
export function displayPanelTitle(title: string, component: string | undefined): string {
  if (!component || currentLanguage() === 'en') return title
  const key = labelKeys.get(component)
  return key && defaultTitles.get(component)?.has(title.trim()) ? t(key) : title
}

/** A panel as the docking library hands it to the tab and group controls. */
export interface TitledPanel {
  id: string
  title?: string
  view: { contentComponent: string }
}

/**
 * The panel's own title on screen, or null when it has none: blank, or the id that the
 * docking library puts in place of a missing title.
 */
export function ownPanelTitle(panel: TitledPanel): string | null {
  const title = panel.title ?? ''
  return !title.trim() || title === panel.id ? null : displayPanelTitle(title, panel.view.contentComponent)
}
