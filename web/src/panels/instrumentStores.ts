// Which instrument a panel, or a whole layout, has selected: shared between the panels of
// a layout while the page runs, never saved.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { getWindowLabel } from '@/api/page'

export interface PanelInstrumentContext {
  windowLabel?: string | null
  dockviewKey?: string | null
  panelId: string
}

export type DockviewInstrumentContext = Omit<PanelInstrumentContext, 'panelId'>

const label = (windowLabel: string | null | undefined) => windowLabel?.trim() || getWindowLabel()
const layoutKey = (dockviewKey: string | null | undefined) => dockviewKey?.trim() ?? ''
const instrument = (id: string | null | undefined) => id?.trim() || null

export const buildDockviewKey = (c: DockviewInstrumentContext) => `${label(c.windowLabel)}:${layoutKey(c.dockviewKey)}`
export const buildPanelKey = (c: PanelInstrumentContext) => `${buildDockviewKey(c)}:${c.panelId}`

function selections<C>(keyOf: (context: C) => string) {
  const selected = ref<Record<string, string | null>>({})
  return {
    selected,
    getSelectedInstrument: (context: C) => selected.value[keyOf(context)] ?? null,
    setSelectedInstrument: (context: C, instrumentId: string | null | undefined) =>
      void (selected.value[keyOf(context)] = instrument(instrumentId)),
    clear: (context: C) => void delete selected.value[keyOf(context)],
  }
}

export const usePanelInstrumentStore = defineStore('panelInstrument', () => {
  const { clear, ...rest } = selections<PanelInstrumentContext>(buildPanelKey)
  return { ...rest, clearPanel: clear }
})

export const useDockviewInstrumentStore = defineStore('dockviewInstrument', () => {
  const { clear, ...rest } = selections<DockviewInstrumentContext>(buildDockviewKey)
  return { ...rest, clearDockview: clear }
})
