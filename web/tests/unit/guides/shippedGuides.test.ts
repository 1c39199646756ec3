// Every guide that ships with the pages, read from its file: the set of slugs in both
// languages, and in each text a title, a header whose fields all read, the rule under it,
// an audience for traders and links over https only.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'
import { bundledGuideFiles } from '@/components/guides/bundledGuides'
import { createUserGuideItem, readGuideMetadata } from '@/components/guides/userGuidesCatalog'
import { renderMarkdown } from '@/utils/markdown'

const FOLDER = join(__dirname, '../../../../docs/public-user-guides')

// The CQG sessions and the signed program updates have no screens yet: their six guides
// are written when those screens exist.
const SHIPPED_SLUGS = [
  'app-persistence-path-reset', 'contract-metadata-search', 'data-grid-locale-column-state', 'error-localization',
  'horizontal-dom-panel', 'instrument-tree-selection', 'login-remember-credentials', 'login-startup-status',
  'logout-return-login', 'market-depth-popup', 'order-alerts', 'order-audit-trail', 'order-confirmation-dialog',
  'order-entry-join-bid-ask', 'order-lifecycle-confirmations', 'order-stale-update-guard',
  'order-status-expired-recovery', 'order-timestamps', 'orders/order-flags-selection', 'orders-panel-ui-persistence',
  'orders-tick-metadata-preload', 'orders-trades-recap-aggregation', 'panel-account-persistence',
  'table-selection-interactions', 'user-guides-reader', 'vj-broker-connections', 'vj-order-routing',
  'window-close-confirmation', 'window-close-graceful-shutdown', 'workspace-switching', 'zelk-market-status',
  'zelk-session-refresh-reconnect', 'zelk-strategy-contract-management', 'zelk-strategy-order-submit',
  'zelk-twap-order-entry', 'zelk-websocket-reconnect',
]

function markdownFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name)
    return statSync(path).isDirectory() ? markdownFiles(path) : [relative(FOLDER, path)]
  })
}

const files = markdownFiles(FOLDER).sort()
const expected = SHIPPED_SLUGS.flatMap((slug) => [`${slug}.md`, `zh/${slug}.md`]).sort()

describe('the shipped guides', () => {
  it('are every slug in English and in Chinese, and all of them are compiled in', () => {
    expect(files).toEqual(expected)
    const compiled = Object.keys(bundledGuideFiles).map((path) => path.split('/docs/public-user-guides/')[1]).sort()
    expect(compiled).toEqual(expected)
  })

  it.each(files)('%s reads whole', (file) => {
    const text = readFileSync(join(FOLDER, file), 'utf8')
    const lines = text.split('\n')
    const guide = createUserGuideItem(`/docs/public-user-guides/${file}`, text)
    const meta = readGuideMetadata(text)

    expect(lines[0]).toMatch(/^# \S/)
    expect(lines[1]).toBe('')
    expect(lines[2]).toMatch(/^> \*\*Version:\*\* /)
    expect(lines[3]).toBe('')
    expect(lines[4]).toMatch(/^-{3,}$/)
    const fields = lines[2].slice(2).split(' &nbsp;|&nbsp; ')
    const labels = fields.map((field) => /^\*\*([^*]+):\*\* \S/.exec(field)?.[1])
    expect(labels).not.toContain(undefined)

    expect(meta.title).toBe(lines[0].slice(2))
    expect(meta.lastVerified).toMatch(/^\d{4}-\d{2}-\d{2}$/)
    expect(meta.modeScope).not.toBeNull()
    expect(meta.terminalScope).not.toBeNull()
    expect(guide.modeKeywords.length).toBeGreaterThan(0)
    expect(guide.internalOnly).toBe(false)
    expect(guide.locale).toBe(file.startsWith('zh/') ? 'zh' : 'en')
    if (file.endsWith('order-flags-selection.md')) expect(guide.domain).toBe('orders')
    else expect(meta.contentFormat).not.toBeNull()

    for (const [, url] of text.matchAll(/\]\(([^)]*)\)/g)) expect(url).toMatch(/^https:\/\//)
    const html = renderMarkdown(text)
    expect(html).not.toMatch(/^<(?:h1|blockquote|hr)/)
    expect(html).not.toMatch(/\[![A-Z]+\]/)
  })

  it('pair each English guide with a Chinese one of the same group and scopes', () => {
    for (const slug of SHIPPED_SLUGS) {
      const read = (file: string) => createUserGuideItem(`/docs/public-user-guides/${file}`, readFileSync(join(FOLDER, file), 'utf8'))
      const [en, zh] = [read(`${slug}.md`), read(`zh/${slug}.md`)]
      expect([zh.id, zh.modeScopes, zh.terminalScope], slug).toEqual([en.id, en.modeScopes, en.terminalScope])
    }
  })
})
