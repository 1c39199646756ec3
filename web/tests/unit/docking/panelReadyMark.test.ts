// A dock panel builds its screen when it first comes on screen and marks itself ready once the
// screen stands, a screen loaded on demand only after its code has come; the panel's
// parameters reach the screen unchanged.
import { describe, expect, it } from 'vitest'
import { defineAsyncComponent, defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { PANEL_READY_ATTRIBUTE, withReadyMark } from '@/dockview/panelReadyMark'

let built = 0
const Screen = defineComponent({
  props: { params: { type: Object, required: false } },
  setup: (props) => (built++, () => h('p', { class: 'screen' }, String((props.params as { api?: { id: string } })?.api?.id))),
})
const ready = (wrapper: ReturnType<typeof mount>) => wrapper.find(`[${PANEL_READY_ATTRIBUTE}]`).exists()

/** A panel of a group whose front tab is `front`; `bringForward` changes it. */
function inGroup(id: string, front: string) {
  let onActive: (event: { panel?: { id: string } }) => void = () => undefined
  const group = { activePanel: { id: front }, api: { onDidActivePanelChange: (fn: typeof onActive) => ((onActive = fn), { dispose: () => undefined }) } }
  return { params: { api: { id, group } }, bringForward: (to: string) => onActive({ panel: { id: to } }) }
}

describe('the panel ready mark', () => {
  it('a front tab builds its screen at hand at once, with its parameters', async () => {
    const wrapper = mount(withReadyMark('orders', Screen), { props: { params: inGroup('p1', 'p1').params } })
    await nextTick()
    expect(ready(wrapper)).toBe(true)
    expect(wrapper.find(`[${PANEL_READY_ATTRIBUTE}] .screen`).text()).toBe('p1')
  })

  it('a tab behind builds its screen only when first brought forward, and keeps it', async () => {
    built = 0
    const panel = inGroup('p2', 'p1')
    const wrapper = mount(withReadyMark('orders', Screen), { props: { params: panel.params } })
    await flushPromises()
    expect([built, ready(wrapper)]).toEqual([0, false])
    panel.bringForward('p2')
    await flushPromises()
    expect([built, ready(wrapper), wrapper.find('.screen').text()]).toEqual([1, true, 'p2'])
    panel.bringForward('p1')
    await flushPromises()
    expect([built, ready(wrapper)]).toEqual([1, true])
  })

  it('a screen loaded on demand is ready only once loaded and mounted', async () => {
    let load!: (screen: typeof Screen) => void
    const lazy = defineAsyncComponent(() => new Promise<typeof Screen>((done) => (load = done)))
    const wrapper = mount(withReadyMark('auditevents', lazy), { props: { params: inGroup('p2', 'p2').params } })
    await flushPromises()
    expect(ready(wrapper)).toBe(false)
    load(Screen)
    await flushPromises()
    expect(ready(wrapper)).toBe(true)
    expect(wrapper.find('.screen').text()).toBe('p2')
  })
})
