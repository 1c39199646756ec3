// The user guides' catalogue: reads each guide's one-line metadata header and its place in
// the guide folder, keeps the guides that fit the running mode and variant, and picks one
// text per guide for the reader's language.

export type GuideLocale = 'en' | 'zh'
export type ModeScope = 'shared' | 'vj' | 'zelk'
export type TerminalScope = 'all' | 'terminal' | 'desktop'

export interface UserGuideItem {
  id: string
  title: string
  content: string
  lastUpdated: string | null
  domain: string
  locale: GuideLocale
  path: string
  modeScopes: ModeScope[]
  terminalScope: TerminalScope
  modeKeywords: string[]
  audience: string
  internalOnly: boolean
}

export interface GuideFilterContext {
  mode: 'vj' | 'zelk' | null
  isTerminal: boolean | null
  showAllModes?: boolean
  showInternalDocs?: boolean
}

/** Path of a guide file to its text. */
export type GuideFiles = Readonly<Record<string, string>>

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

/** The first line, trimmed, on which `pattern` matches: its first group. */
function firstMatch(lines: readonly string[], pattern: RegExp): string | null {
  for (const line of lines) {
    const value = pattern.exec(line)?.[1]?.trim()
    if (value) return value
  }
  return null
}

/** A field in bold or plain form, up to the separator that starts the next field (an empty value is none). */
function fieldPattern(labels: readonly string[]): RegExp {
  const names = labels.map(escapeRegExp).join('|')
  return new RegExp(`(?:\\*\\*(?:${names}):\\*\\*|(?:${names}):)(.*?)(?:\\s+(?:&nbsp;)?\\||$)`, 'i')
}

const CONTENT_FORMAT = /\*\*(?:Content Format|Domain):\*\*\s*(.+?)(?:\s+[|&\\]|<\/|$)/i
const LAST_VERIFIED = /\*\*Last Verified:\*\*\s*([^\s|&\\]+)/i
const LEGACY_LAST_VERIFIED = /^-\s*last verified:\s*([^\s|&\\]+)/i
const AUDIENCE = fieldPattern(['Audience', '对象', '读者'])
const MODE_SCOPE = fieldPattern(['Mode Scope'])
const TERMINAL_SCOPE = fieldPattern(['Terminal Scope'])
const MODE_KEYWORDS = fieldPattern(['Mode Keywords'])
const TITLE = /^# (.+)$/

export interface GuideMetadata {
  title: string | null
  lastVerified: string | null
  contentFormat: string | null
  audience: string
  modeScope: string | null
  terminalScope: string | null
  modeKeywords: string | null
}

export function readGuideMetadata(text: string): GuideMetadata {
  const lines = text.split(/\r?\n/).map((line) => line.trim())
  const format = firstMatch(lines, CONTENT_FORMAT)
  return {
    title: firstMatch(lines, TITLE),
    lastVerified: firstMatch(lines, LAST_VERIFIED) ?? firstMatch(lines, LEGACY_LAST_VERIFIED),
    contentFormat: format ? format.toLowerCase().replace(/\s+/g, '-') : null,
    audience: firstMatch(lines, AUDIENCE) ?? 'End Users',
    modeScope: firstMatch(lines, MODE_SCOPE),
    terminalScope: firstMatch(lines, TERMINAL_SCOPE),
    modeKeywords: firstMatch(lines, MODE_KEYWORDS),
  }
}

export function modeScopesOf(value: string | null): ModeScope[] {
  if (!value || /mode-agnostic|shared|all/i.test(value)) return ['shared']
  const scopes: ModeScope[] = []
  if (/\bvj\b/i.test(value)) scopes.push('vj')
  if (/\bzelk\b/i.test(value)) scopes.push('zelk')
  return scopes.length ? scopes : ['shared']
}

export function terminalScopeOf(value: string | null): TerminalScope {
  if (!value || /all|shared/i.test(value)) return 'all'
  if (/terminal/i.test(value)) return 'terminal'
  if (/desktop|gui/i.test(value)) return 'desktop'
  return 'all'
}

export const keywordsOf = (value: string | null): string[] =>
  (value ?? '').toLowerCase().split(/[,\s]+/).filter(Boolean)

const INTERNAL_WORDS = /\b(?:internal|operators?|support|qa|engineering)\b/
const INTERNAL_CHINESE = ['操作人员', '运维', '内部', '支持', '工程']

export function isInternalAudience(audience: string): boolean {
  const lower = audience.toLowerCase()
  return INTERNAL_WORDS.test(lower) || INTERNAL_CHINESE.some((marker) => lower.includes(marker))
}

export interface GuidePath {
  path: string
  slug: string
  locale: GuideLocale
  domain: string
}

const PATH_MARKERS = ['/docs/public-user-guides/', '/docs/user-guides/']

/** Where a guide file sits in its guide folder: language, domain folders and slug. */
export function readGuidePath(filePath: string): GuidePath {
  const slashed = filePath.replace(/\\/g, '/')
  const marker = PATH_MARKERS.find((m) => slashed.includes(m))
  const inside = marker ? slashed.slice(slashed.indexOf(marker) + marker.length) : slashed
  const path = inside.replace(/^(?:\.\/|\/)+/, '')
  const parts = path.split('/')
  const slug = parts.pop()!.replace(/\.md$/i, '')
  const locale: GuideLocale = parts[0] === 'zh' ? 'zh' : 'en'
  if (parts[0] === 'zh' || parts[0] === 'en') parts.shift()
  return { path, slug, locale, domain: parts.length ? parts.join('/') : 'general' }
}

export function createUserGuideItem(filePath: string, content: string): UserGuideItem {
  const place = readGuidePath(filePath)
  const meta = readGuideMetadata(content)
  const domain = meta.contentFormat ?? place.domain
  return {
    id: domain === 'general' ? place.slug : `${domain}/${place.slug}`,
    title: meta.title ?? place.slug,
    content,
    lastUpdated: meta.lastVerified,
    domain,
    locale: place.locale,
    path: place.path,
    modeScopes: modeScopesOf(meta.modeScope),
    terminalScope: terminalScopeOf(meta.terminalScope),
    modeKeywords: keywordsOf(meta.modeKeywords),
    audience: meta.audience,
    internalOnly: isInternalAudience(meta.audience),
  }
}

export function shouldShowUserGuide(guide: UserGuideItem, context: GuideFilterContext): boolean {
  if (guide.internalOnly && !context.showInternalDocs) return false
  const modeFits =
    context.showAllModes ||
    guide.modeScopes.includes('shared') ||
    (context.mode !== null && guide.modeScopes.includes(context.mode))
  if (!modeFits) return false
  switch (guide.terminalScope) {
    case 'all':
      return true
    case 'terminal':
      return context.isTerminal === true
    case 'desktop':
      return context.isTerminal !== true
  }
}

const isGuideFile = (path: string) => path.endsWith('.md') && !path.replace(/\\/g, '/').endsWith('/TEMPLATE.md')

export function createUserGuidesCatalog(files: GuideFiles, locale: GuideLocale, context: GuideFilterContext): UserGuideItem[] {
  // The id names the domain and the slug: a guide's texts in each language share it.
  const twins = new Map<string, UserGuideItem[]>()
  for (const [path, content] of Object.entries(files)) {
    if (!isGuideFile(path)) continue
    const guide = createUserGuideItem(path, content)
    if (guide.internalOnly && !context.showInternalDocs) continue
    twins.set(guide.id, [...(twins.get(guide.id) ?? []), guide])
  }
  const chosen = [...twins.values()].map(
    (group) => group.find((g) => g.locale === locale) ?? group.find((g) => g.locale === 'en') ?? group[0],
  )
  return chosen
    .filter((guide) => shouldShowUserGuide(guide, context))
    .sort((a, b) => a.title.localeCompare(b.title, locale))
}
