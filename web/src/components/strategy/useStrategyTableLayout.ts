// Keeps a strategy table's layout (column sizes, order, sort, filters) in the panel state:
// restored once the table is ready, saved (debounced) on every layout change.
import { onBeforeUnmount, type MaybeRefOrGetter, type ShallowRef } from 'vue'
import type { GridApi } from 'ag-grid-community'
import {
  buildGridUiPersistenceConfig,
  registerGridUiListeners,
  type GridUiStateOptions,
  type PanelGridUiState,
} from '@/components/grid/gridUiState'
import { usePanelUiPersistence, type PanelPersistenceContext } from '@/panels/panelPersistence'

export const STRATEGY_PANEL_FALLBACK_ID = 'spreader-builder'
export const STRATEGY_LEGS_FALLBACK_ID = 'strategy-contract-legs'
export const STRATEGY_FORM_LEGS_ID = 'strategy-contract-form-legs'

/** The leg table of a docked panel keeps its layout beside the panel's own entry. */
export const strategyLegsEntryId = (panelId: string, docked: boolean): string =>
  docked ? `${panelId}:legs` : STRATEGY_LEGS_FALLBACK_ID

export function useStrategyTableLayout(
  api: ShallowRef<GridApi | null>,
  context: MaybeRefOrGetter<PanelPersistenceContext>,
  options?: GridUiStateOptions,
) {
  const grid = buildGridUiPersistenceConfig(api, options)
  const persistence = usePanelUiPersistence({
    context,
    ...grid,
    fromPanelUiState: (ui) => grid.fromPanelUiState(ui as Partial<PanelGridUiState> | null | undefined),
  })
  let stopListening = () => {}
  onBeforeUnmount(() => stopListening())
  return {
    /** Applies the saved layout to the ready table and saves every later change. */
    async restore(): Promise<void> {
      await persistence.restoreFromCache()
      stopListening()
      stopListening = registerGridUiListeners(api.value, persistence.queueSave)
    },
  }
}

/** The form's leg table: one entry of its own, with no layout key. */
export const useLegTableLayout = (api: ShallowRef<GridApi | null>) =>
  useStrategyTableLayout(api, { panelId: STRATEGY_FORM_LEGS_ID, dockviewKey: null, componentName: STRATEGY_FORM_LEGS_ID })
