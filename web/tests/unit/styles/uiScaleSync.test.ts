import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createUiScaleSyncScheduler, resolveControlSize, rootsForMutation, syncUiScaleVariables } from '@/styles/uiScaleSync'

const html = (markup: string) => {
  document.body.innerHTML = markup
  return document.body.firstElementChild as HTMLElement
}

beforeEach(() => {
  document.body.innerHTML = ''
})

describe('control size', () => {
  it.each([
    ['explicit size on an ancestor', '<div size="large"><div class="n-input" id="t"></div></div>', 'large'],
    ['a number input by its inner input', '<div class="n-input-number" id="t"><div class="n-input" size="small"></div></div>', 'small'],
    ['inline variables', '<div class="n-base-selection" id="t" style="--n-font-size: var(--app-field-font-size-lg)"></div>', 'large'],
    ['inline tiny height', '<div class="n-input" id="t" style="--n-height: var(--app-control-height-tiny)"></div>', 'tiny'],
    ['inside the instrument menu', '<div class="instrument-tree-select__menu"><div class="n-tree" id="t"></div></div>', 'small'],
    ['class marker of an ancestor', '<div class="n-select n-select--tiny"><div class="n-base-selection" id="t"></div></div>', 'tiny'],
    ['nothing to go by', '<div class="n-input" id="t"></div>', 'medium'],
  ])('%s', (_name, markup, size) => {
    html(markup)
    expect(resolveControlSize(document.getElementById('t')!)).toBe(size)
  })
})

describe('synchronisation pass', () => {
  it('re-points a stale selection, its tags, and writes nothing that is already right', () => {
    html('<div class="n-base-selection" size="small" style="--n-height: 28px"><span class="n-tag"></span></div>')
    syncUiScaleVariables()
    const selection = document.querySelector<HTMLElement>('.n-base-selection')!
    expect(selection.style.getPropertyValue('--n-height')).toBe('var(--app-control-height-small)')
    expect(selection.style.getPropertyValue('--n-font-size')).toBe('var(--app-field-font-size-sm)')
    expect(selection.style.getPropertyValue('--n-arrow-size')).toBe('var(--app-field-icon-size)')
    expect(document.querySelector<HTMLElement>('.n-tag')!.style.getPropertyValue('--n-close-icon-size')).toBe('var(--app-icon-size-md)')
    const setProperty = vi.spyOn(selection.style, 'setProperty')
    syncUiScaleVariables()
    expect(setProperty).not.toHaveBeenCalled()
  })

  it('sizes a tiny switch as small and every part of it', () => {
    html('<div class="n-switch" size="tiny"></div>')
    syncUiScaleVariables()
    const sw = document.querySelector<HTMLElement>('.n-switch')!
    expect(sw.style.getPropertyValue('--n-rail-width')).toBe('var(--app-switch-rail-width-small)')
    expect(sw.style.getPropertyValue('--n-button-width-pressed')).toBe('var(--app-switch-button-width-pressed-small)')
  })

  it('sets the node texts of a tree directly', () => {
    html('<div class="n-tree" size="large"><span class="n-tree-node-content__text">a</span></div>')
    syncUiScaleVariables()
    expect(document.querySelector<HTMLElement>('.n-tree-node-content__text')!.style.fontSize).toBe('var(--app-field-font-size-lg)')
  })
})

describe('observed changes', () => {
  const added = (node: Node, target: Node = document.body) =>
    ({ target, addedNodes: [node] as unknown as NodeList, removedNodes: [] as unknown as NodeList }) as unknown as MutationRecord

  it('an added wrapper yields the controls nested in it, searching at most 80 elements', () => {
    const wrapper = document.createElement('div')
    for (let i = 0; i < 100; i++) wrapper.append(document.createElement('span'))
    const early = document.createElement('div')
    early.className = 'n-input'
    wrapper.prepend(early)
    const late = document.createElement('div')
    late.className = 'n-input'
    wrapper.append(late)
    expect(rootsForMutation(added(wrapper))).toEqual([early])
  })

  it('an added panel root is synchronised whole', () => {
    const panel = document.createElement('div')
    panel.className = 'watchlist-panel'
    expect(rootsForMutation(added(panel))).toEqual([panel])
  })
})

describe('pass scheduling', () => {
  function frames() {
    const queue: (() => void)[] = []
    return { request: (cb: () => void) => void queue.push(cb), run: () => queue.splice(0).forEach((cb) => cb()), queue }
  }

  it('joins the roots of one frame into one pass, runs a follow-up pass, and skips detached roots', () => {
    const f = frames()
    const scheduler = createUiScaleSyncScheduler(f)
    const attached = html('<div class="n-input" id="a"></div>')
    const detached = document.createElement('div')
    detached.className = 'n-input'
    scheduler.schedule([attached])
    scheduler.schedule([detached])
    expect(f.queue).toHaveLength(1)
    f.run()
    expect(attached.style.getPropertyValue('--n-height')).toBe('var(--app-control-height-medium)')
    expect(detached.style.getPropertyValue('--n-height')).toBe('')
    attached.style.setProperty('--n-height', '40px') // an overlay writing its own value late
    f.run()
    expect(attached.style.getPropertyValue('--n-height')).toBe('var(--app-control-height-medium)')
    expect(f.queue).toHaveLength(0)
  })

  it('does nothing once cancelled', () => {
    const f = frames()
    const scheduler = createUiScaleSyncScheduler(f)
    const el = html('<div class="n-input"></div>')
    scheduler.schedule([el])
    scheduler.cancel()
    f.run()
    expect(el.style.getPropertyValue('--n-height')).toBe('')
  })
})
