// Every dock panel builds its screen when it first comes on screen and says when the screen
// stands: a restored layout builds the screens of its front tabs only, and a tab behind
// builds its own (its grids, its subscriptions) when the trader first brings it forward. The
// screen is wrapped in an element that takes the attribute `data-panel-ready` once the screen
// is mounted, a screen loaded on demand included (its code is fetched with the first panel
// that shows it). Tests and benchmarks wait on this one mark instead of knowing what each
// screen draws.
import { defineComponent, h, ref, Suspense, type Component } from 'vue'
import { useShownOnce, type DockviewPanelProps } from '@/panels/panelScope'

export const PANEL_READY_ATTRIBUTE = 'data-panel-ready'

/** `screen` as a dock panel component, built at the panel's first show and marked ready once mounted. */
export const withReadyMark = (name: string, screen: Component): Component =>
  defineComponent({
    name: `Ready-${name}`,
    props: { params: { type: Object, required: false } },
    setup(props) {
      const ready = ref(false)
      const shown = useShownOnce((props.params ?? {}) as DockviewPanelProps)
      return () =>
        h(
          'div',
          { class: 'dock-panel', style: 'display: contents', [PANEL_READY_ATTRIBUTE]: ready.value ? '' : undefined },
          shown.value ? [h(Suspense, { onResolve: () => (ready.value = true) }, { default: () => h(screen, { params: props.params }) })] : [],
        )
    },
  })
