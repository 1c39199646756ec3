import { describe, expect, it } from 'vitest'
import { guideFilterContext, groupGuides, guidesInListOrder, keptSelection, searchGuides } from '@/components/guides/guideList'
import { createUserGuideItem } from '@/components/guides/userGuidesCatalog'
import { i18n } from '@/i18n'

const t = (key: string) => i18n.global.t(key)
const g = (path: string, title: string, header = '') =>
  createUserGuideItem(`/r/docs/public-user-guides/${path}`, `# ${title}\n\n> ${header}\n`)

describe('filter context of the running program', () => {
  it.each([
    ['zelk', 'Vozira Kelvo VJ', { mode: 'zelk', isTerminal: false }],
    ['vj', '', { mode: 'vj', isTerminal: null }],
    ['other', ' Vozira Kelvo Zelk Terminal ', { mode: 'zelk', isTerminal: true }],
    [null, 'Vozira VJ terminal', { mode: 'vj', isTerminal: true }],
    [null, 'Vozira Kelvo', { mode: null, isTerminal: false }],
    [null, '  ', { mode: null, isTerminal: null }],
  ])('manifest %s, name %j', (modeId, name, context) => {
    expect(guideFilterContext(modeId, name)).toEqual(context)
  })
})

describe('search', () => {
  const guides = [
    g('orders/flags.md', 'Hedge Flags', '**Mode Keywords:** hedge, O/C'),
    g('depth.md', 'Ladder', '**Content Format:** dom &nbsp;|&nbsp; **Mode Scope:** Zelk &nbsp;|&nbsp; **Terminal Scope:** Desktop'),
    g('zh/login.md', '登录'),
  ]
  it.each([
    ['', ['Hedge Flags', 'Ladder', '登录']],
    ['  HEDGE ', ['Hedge Flags']],
    ['o/c', ['Hedge Flags']],
    ['dom', ['Ladder']],
    ['zelk', ['Ladder']],
    ['desktop', ['Ladder']],
    ['shared', ['Hedge Flags', '登录']],
    ['zh/login.md', ['登录']],
    ['flags.md', ['Hedge Flags']],
    ['general', ['登录']],
    ['nothing like it', []],
  ])('%j', (query, titles) => {
    expect(searchGuides(guides, query).map((x) => x.title)).toEqual(titles)
  })
})

describe('groups', () => {
  it('groups by the first domain segment, sub-groups by the rest, sorted by label and title', () => {
    const guides = [
      g('orders/b.md', 'Bravo'),
      g('orders/a.md', 'Alpha'),
      g('orders/fills/c.md', 'Charlie'),
      g('x.md', 'Delta', '**Content Format:** market-data-price'),
      g('y.md', 'Echo', '**Content Format:** dom'),
      g('z.md', 'Foxtrot', '**Content Format:** app-shell'),
      g('w.md', 'Golf', '**Content Format:** strategy'),
      g('v.md', 'Hotel'),
    ]
    const groups = groupGuides(guides, t)
    expect(groups.map((x) => [x.key, x.label])).toEqual([
      ['app-shell', 'App Shell'],
      ['dom', 'DOM'],
      ['general', 'General'],
      ['market-data-price', 'Market Data'],
      ['orders', 'Orders'],
      ['strategy', 'strategy'],
    ])
    const orders = groups.find((x) => x.key === 'orders')!
    expect(orders.guides.map((x) => x.title)).toEqual(['Alpha', 'Bravo'])
    expect(orders.subGroups.map((s) => [s.label, s.guides.map((x) => x.title)])).toEqual([['fills', ['Charlie']]])
    expect(guidesInListOrder(groups).map((x) => x.title)).toEqual(['Foxtrot', 'Echo', 'Hotel', 'Delta', 'Alpha', 'Bravo', 'Charlie', 'Golf'])
  })

  it('names the groups in the reader language', () => {
    i18n.global.locale.value = 'zh'
    try {
      expect(groupGuides([g('a.md', 'A', '**Content Format:** app-shell')], t)[0].label).toBe('应用框架')
    } finally {
      i18n.global.locale.value = 'en'
    }
  })
})

describe('selection', () => {
  const list = [g('a.md', 'A'), g('b.md', 'B')]
  it.each([
    ['b', 'b'],
    ['gone', 'a'],
    [null, 'a'],
  ])('selected %s stays or falls back to the first', (selected, kept) => {
    expect(keptSelection(list, selected)).toBe(kept)
  })
  it('selects none in an empty list', () => {
    expect(keptSelection([], 'a')).toBeNull()
  })
})
