// A dock panel marks itself ready once its screen stands, a screen loaded on demand only after
// its code has come; the panel's parameters reach the screen unchanged.
import { describe, expect, it } from 'vitest'
import { defineAsyncComponent, defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { PANEL_READY_ATTRIBUTE, withReadyMark } from '@/dockview/panelReadyMark'

const Screen = defineComponent({
  props: { params: { type: Object, required: false } },
  setup: (props) => () => h('p', { class: 'screen' }, String((props.params as { api?: { id: string } })?.api?.id)),
})
const ready = (wrapper: ReturnType<typeof mount>) => wrapper.find(`[${PANEL_READY_ATTRIBUTE}]`).exists()

describe('the panel ready mark', () => {
  it('a screen at hand is ready at once, with its parameters', async () => {
    const wrapper = mount(withReadyMark('orders', Screen), { props: { params: { api: { id: 'p1' } } } })
    await nextTick()
    expect(ready(wrapper)).toBe(true)
    expect(wrapper.find(`[${PANEL_READY_ATTRIBUTE}] .screen`).text()).toBe('p1')
  })

  it('a screen loaded on demand is ready only once loaded and mounted', async () => {
    let load!: (screen: typeof Screen) => void
    const lazy = defineAsyncComponent(() => new Promise<typeof Screen>((done) => (load = done)))
    const wrapper = mount(withReadyMark('auditevents', lazy), { props: { params: { api: { id: 'p2' } } } })
    await flushPromises()
    expect(ready(wrapper)).toBe(false)
    load(Screen)
    await flushPromises()
    expect(ready(wrapper)).toBe(true)
    expect(wrapper.find('.screen').text()).toBe('p2')
  })
})
