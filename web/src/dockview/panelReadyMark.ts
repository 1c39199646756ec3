// Every dock panel says when it stands on screen: its screen wrapped in an element that takes
// the attribute `data-panel-ready` once the screen is mounted, a screen loaded on demand
// included (its code is fetched with the first panel that shows it). Tests and benchmarks
// wait on this one mark instead of knowing what each screen draws.
import { defineComponent, h, ref, Suspense, type Component } from 'vue'

export const PANEL_READY_ATTRIBUTE = 'data-panel-ready'

/** `screen` as a dock panel component that marks itself ready once `screen` is mounted. */
export const withReadyMark = (name: string, screen: Component): Component =>
  defineComponent({
    name: `Ready-${name}`,
    props: { params: { type: Object, required: false } },
    setup(props) {
      const ready = ref(false)
      return () =>
        h('div', { class: 'dock-panel', style: 'display: contents', [PANEL_READY_ATTRIBUTE]: ready.value ? '' : undefined }, [
          h(Suspense, { onResolve: () => (ready.value = true) }, { default: () => h(screen, { params: props.params }) }),
        ])
    },
  })
