import { describe, expect, it } from 'vitest'
import {
  createUserGuideItem,
  createUserGuidesCatalog,
  readGuideMetadata,
  readGuidePath,
  shouldShowUserGuide,
  type GuideFilterContext,
  type UserGuideItem,
} from '@/components/guides/userGuidesCatalog'

const SEP = ' &nbsp;|&nbsp; '
const guide = (title: string, ...fields: string[]) => `# ${title}\n\n> ${fields.join(SEP)}\n\n---\n\nBody\n`

describe('metadata header', () => {
  it('reads bold fields between separators', () => {
    const text = guide(
      'Orders',
      '**Version:** 2.1',
      '**Last Verified:** 2026-04-24',
      '**Content Format:** Market Data Price',
      '**Audience:** End Users',
      '**Mode Scope:** VJ, Zelk',
      '**Terminal Scope:** Desktop',
      '**Mode Keywords:** alerts, Sound  timeout',
    )
    expect(readGuideMetadata(text)).toEqual({
      title: 'Orders',
      lastVerified: '2026-04-24',
      contentFormat: 'market-data-price',
      audience: 'End Users',
      modeScope: 'VJ, Zelk',
      terminalScope: 'Desktop',
      modeKeywords: 'alerts, Sound  timeout',
    })
  })

  it.each([
    ['plain label in any case', 'audience: Traders | x', 'Traders'],
    ['value up to the next field', '**Audience:** Desk Team &nbsp;|&nbsp; **Mode Scope:** VJ', 'Desk Team'],
    ['blank before a bare bar', 'Audience: A b |c', 'A b'],
    ['Chinese label 对象', '**对象:** 交易员', '交易员'],
    ['Chinese label 读者', '读者: 运维', '运维'],
    ['absent', 'Nothing here', 'End Users'],
  ])('audience: %s', (_case, line, audience) => {
    expect(readGuideMetadata(`# T\n\n> ${line}\n`).audience).toBe(audience)
  })

  it.each([
    ['ends at a bar', '**Content Format:** App  Shell | x', 'app-shell'],
    ['ends at an entity', '**Content Format:** dom &nbsp;| x', 'dom'],
    ['ends at a back-slash', '**Content Format:** orders \\| x', 'orders'],
    ['ends at a closing tag', '**Content Format:** trades</span>', 'trades'],
    ['older Domain label', '**Domain:** Orders', 'orders'],
    ['plain form is not read', 'Content Format: orders', null],
  ])('content format: %s', (_case, line, format) => {
    expect(readGuideMetadata(`> ${line}`).contentFormat).toBe(format)
  })

  it.each([
    ['bold field', '> **Last Verified:** 2026-04-24&nbsp;|', '2026-04-24'],
    ['older list line', '- last verified: 2025-01-02 by desk', '2025-01-02'],
    ['older list line, capitals', '- Last Verified: 2025-01-03', '2025-01-03'],
    ['plain field is not a date', 'Last Verified: 2026-04-24', null],
  ])('date: %s', (_case, line, date) => {
    expect(readGuideMetadata(`# T\n${line}\n`).lastVerified).toBe(date)
  })

  it('keeps what it can read of a malformed header, and the first match wins', () => {
    const meta = readGuideMetadata('no title\n> **Mode Scope:** &nbsp;|&nbsp; **Terminal Scope:** Terminal\n> **Terminal Scope:** Desktop')
    expect(meta.title).toBeNull()
    expect(meta.modeScope).toBeNull()
    expect(meta.terminalScope).toBe('Terminal')
  })
})

const item = (path: string, ...fields: string[]) => createUserGuideItem(path, guide('Title', ...fields))

describe('derived values', () => {
  it.each([
    [undefined, ['shared']],
    ['Shared / mode-agnostic', ['shared']],
    ['VJ, Zelk', ['vj', 'zelk']],
    ['Zelk only', ['zelk']],
    ['vj', ['vj']],
    ['Shared VJ/Zelk behavior', ['shared']],
    ['All modes', ['shared']],
    ['VJX', ['shared']],
  ])('mode scope %s', (value, scopes) => {
    const fields = value ? [`**Mode Scope:** ${value}`] : []
    expect(item('/docs/user-guides/a.md', ...fields).modeScopes).toEqual(scopes)
  })

  it.each([
    [undefined, 'all'],
    ['All', 'all'],
    ['Shared', 'all'],
    ['Terminal', 'terminal'],
    ['Desktop', 'desktop'],
    ['GUI only', 'desktop'],
    ['Web', 'all'],
  ])('terminal scope %s', (value, scope) => {
    const fields = value ? [`**Terminal Scope:** ${value}`] : []
    expect(item('/docs/user-guides/a.md', ...fields).terminalScope).toBe(scope)
  })

  it('splits keywords at commas and blanks', () => {
    expect(item('/docs/user-guides/a.md', '**Mode Keywords:** DOM, Ladder  depth,,').modeKeywords).toEqual(['dom', 'ladder', 'depth'])
  })

  it.each([
    ['End Users', false],
    ['Internal staff', true],
    ['Operators', true],
    ['Support desk', true],
    ['QA', true],
    ['Engineering', true],
    ['Supportive traders', false],
    ['内部人员', true],
    ['运维团队', true],
    ['交易员', false],
  ])('audience %s internal: %s', (audience, internal) => {
    expect(item('/docs/user-guides/a.md', `**Audience:** ${audience}`).internalOnly).toBe(internal)
  })

  it('takes the slug as title and no date when the header lacks them', () => {
    const g = createUserGuideItem('/x/docs/user-guides/en/bare.md', 'Just text')
    expect(g.title).toBe('bare')
    expect(g.lastUpdated).toBeNull()
  })
})

describe('guide paths', () => {
  it.each([
    ['/app/docs/public-user-guides/orders/order-flags-selection.md', 'orders/order-flags-selection.md', 'order-flags-selection', 'en', 'orders'],
    ['../../docs/public-user-guides/zh/a/b/c.MD', 'zh/a/b/c.MD', 'c', 'zh', 'a/b'],
    ['C:\\guides\\docs\\user-guides\\en\\start.md', 'en/start.md', 'start', 'en', 'general'],
    ['/r/docs/user-guides/.//zh/x.md', 'zh/x.md', 'x', 'zh', 'general'],
    ['/r/docs/public-user-guides/docs/user-guides/en/x.md', 'docs/user-guides/en/x.md', 'x', 'en', 'docs/user-guides/en'],
    ['./loose.md', 'loose.md', 'loose', 'en', 'general'],
  ])('%s', (file, path, slug, locale, domain) => {
    expect(readGuidePath(file)).toEqual({ path, slug, locale, domain })
  })

  it('takes the domain from the folder unless the header names a content format', () => {
    const path = '/r/docs/public-user-guides/orders/order-flags-selection.md'
    expect(createUserGuideItem(path, '# Flags\n').domain).toBe('orders')
    expect(createUserGuideItem(path, '# Flags\n').id).toBe('orders/order-flags-selection')
    const shell = createUserGuideItem(path, guide('Flags', '**Content Format:** app-shell'))
    expect([shell.domain, shell.id]).toEqual(['app-shell', 'app-shell/order-flags-selection'])
    expect(createUserGuideItem('/r/docs/user-guides/start.md', '# S').id).toBe('start')
  })
})

const scoped = (modeScopes: UserGuideItem['modeScopes'], terminalScope: UserGuideItem['terminalScope'], internalOnly = false) =>
  ({ ...createUserGuideItem('/d/docs/user-guides/g.md', '# G'), modeScopes, terminalScope, internalOnly }) as UserGuideItem

describe('shouldShowUserGuide', () => {
  const zelkTerminal: GuideFilterContext = { mode: 'zelk', isTerminal: true }
  it.each<[string, UserGuideItem, GuideFilterContext, boolean]>([
    ['vj guide, all variants, zelk terminal', scoped(['vj'], 'all'), zelkTerminal, false],
    ['shared desktop guide, zelk terminal', scoped(['shared'], 'desktop'), zelkTerminal, false],
    ['shared terminal guide, zelk terminal', scoped(['shared'], 'terminal'), zelkTerminal, true],
    ['zelk guide in zelk', scoped(['zelk'], 'all'), zelkTerminal, true],
    ['vj guide without a mode', scoped(['vj'], 'all'), { mode: null, isTerminal: false }, false],
    ['vj guide, all modes shown', scoped(['vj'], 'all'), { mode: null, isTerminal: false, showAllModes: true }, true],
    ['terminal guide, variant unknown', scoped(['shared'], 'terminal'), { mode: 'vj', isTerminal: null }, false],
    ['desktop guide, variant unknown', scoped(['shared'], 'desktop'), { mode: 'vj', isTerminal: null }, true],
    ['desktop guide on the desktop', scoped(['shared'], 'desktop'), { mode: 'vj', isTerminal: false }, true],
    ['internal guide', scoped(['shared'], 'all', true), { mode: 'vj', isTerminal: false }, false],
    ['internal guide, staff docs on', scoped(['shared'], 'all', true), { mode: 'vj', isTerminal: false, showInternalDocs: true }, true],
  ])('%s', (_case, g, context, shown) => {
    expect(shouldShowUserGuide(g, context)).toBe(shown)
  })
})

describe('createUserGuidesCatalog', () => {
  const root = '/p/docs/public-user-guides'
  const files = {
    [`${root}/orders.md`]: guide('Orders', '**Mode Scope:** Shared'),
    [`${root}/zh/orders.md`]: guide('订单', '**Mode Scope:** Shared'),
    [`${root}/zh/only-zh.md`]: guide('仅中文'),
    [`${root}/alpha.md`]: guide('Alpha', '**Mode Scope:** VJ'),
    [`${root}/beta.md`]: guide('beta', '**Mode Scope:** Zelk'),
    [`${root}/staff.md`]: guide('Staff', '**Audience:** Operators'),
    [`${root}/TEMPLATE.md`]: guide('Template'),
    [`${root}/notes.txt`]: guide('Notes'),
  }

  it('lists one text per guide, in the reader language or else English or else the one there is', () => {
    const en = createUserGuidesCatalog(files, 'en', { mode: 'zelk', isTerminal: false })
    expect(en.map((g) => [g.id, g.title, g.locale])).toEqual([
      ['beta', 'beta', 'en'],
      ['orders', 'Orders', 'en'],
      ['only-zh', '仅中文', 'zh'],
    ])
    const zh = createUserGuidesCatalog(files, 'zh', { mode: 'vj', isTerminal: false })
    expect(zh.map((g) => g.title)).toEqual(['Alpha', '订单', '仅中文'].sort((a, b) => a.localeCompare(b, 'zh')))
  })

  it('keeps staff guides only when asked', () => {
    const all = createUserGuidesCatalog(files, 'en', { mode: null, isTerminal: null, showAllModes: true, showInternalDocs: true })
    expect(all.map((g) => g.id)).toEqual(['alpha', 'beta', 'orders', 'staff', 'only-zh'])
  })

  it('keeps guides of the same slug in different domains apart', () => {
    const both = createUserGuidesCatalog(
      { [`${root}/orders/a.md`]: '# Orders A', [`${root}/trades/a.md`]: '# Trades A' },
      'en',
      { mode: null, isTerminal: null },
    )
    expect(both.map((g) => g.id)).toEqual(['orders/a', 'trades/a'])
  })
})
