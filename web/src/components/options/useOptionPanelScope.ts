// Who an option panel is and whether it shows: its identity in the dock layout, its
// market-data source (a window source: window label, layout key and panel id) and the context
// its saved state is kept under.
import { computed } from 'vue'
import { getWindowLabel } from '@/api/page'
import { buildMarketDataSource } from '@/services/marketDataServices'
import { useDockviewPanelVisibility, useResolvedPanelScope, type DockviewPanelProps } from '@/panels/panelScope'

/** `layoutFallback` stands in for a missing layout key in the source (none by default). */
export function useOptionPanelScope(dock: DockviewPanelProps, fallbackId: string, layoutFallback = '') {
  const scope = useResolvedPanelScope(dock, fallbackId)
  const { isVisible, rootVisible } = useDockviewPanelVisibility(dock)
  const windowLabel = getWindowLabel()
  return {
    visible: computed(() => (dock.api ? isVisible.value : rootVisible.value)),
    source: computed(() =>
      buildMarketDataSource('window', windowLabel, scope.context.dockviewKey || layoutFallback, scope.context.panelId || fallbackId),
    ),
    persistence: computed(() => ({
      windowLabel,
      dockviewKey: scope.context.dockviewKey,
      panelId: scope.context.panelId,
      componentName: scope.context.componentName,
    })),
  }
}
