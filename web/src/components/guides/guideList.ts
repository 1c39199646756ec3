// What the guide reader does with a catalogue: the running program's filter context, the
// search, the groups by content format and the guide that stays selected.
import type { GuideFilterContext, UserGuideItem } from './userGuidesCatalog'

/**
 * The mode is the manifest's when it names one of ours, else it is read from the program's
 * name, which also tells a terminal variant (unknown while the name is empty).
 */
export function guideFilterContext(manifestModeId: string | null, appName: string): GuideFilterContext {
  const name = appName.trim().toLowerCase()
  const fromName = name.includes('zelk') ? 'zelk' : name.includes('vj') ? 'vj' : null
  const mode = manifestModeId === 'vj' || manifestModeId === 'zelk' ? manifestModeId : fromName
  return { mode, isTerminal: name ? name.includes('terminal') : null }
}

const searchTexts = new WeakMap<UserGuideItem, string>()

function searchTextOf(guide: UserGuideItem): string {
  let text = searchTexts.get(guide)
  if (text === undefined) {
    text = [guide.title, guide.domain, guide.path, guide.modeScopes.join(' '), guide.terminalScope, guide.modeKeywords.join(' ')]
      .join(' ')
      .toLowerCase()
    searchTexts.set(guide, text)
  }
  return text
}

export function searchGuides(guides: readonly UserGuideItem[], query: string): UserGuideItem[] {
  const wanted = query.trim().toLowerCase()
  return wanted ? guides.filter((guide) => searchTextOf(guide).includes(wanted)) : [...guides]
}

/** Content formats with a name of their own in the catalogue of texts. */
const NAMED_FORMATS = new Set(['all', 'general', 'orders', 'trades', 'market-data-price', 'dom', 'app-shell'])

export const contentFormatLabel = (segment: string, t: (key: string) => string): string =>
  NAMED_FORMATS.has(segment) ? t(`guides.contentFormat.${segment}`) : segment

export interface GuideSubGroup {
  key: string
  label: string
  guides: UserGuideItem[]
}

export interface GuideGroup extends GuideSubGroup {
  subGroups: GuideSubGroup[]
}

const byLabel = (a: { label: string }, b: { label: string }) => a.label.localeCompare(b.label)
const byTitle = (a: UserGuideItem, b: UserGuideItem) => a.title.localeCompare(b.title)

/** Groups by the domain's first segment, sub-groups by the rest; labels, then titles, in order. */
export function groupGuides(guides: readonly UserGuideItem[], t: (key: string) => string): GuideGroup[] {
  const groups = new Map<string, GuideGroup>()
  for (const guide of guides) {
    const [first, ...rest] = guide.domain.split('/')
    const key = first || 'general'
    let group = groups.get(key)
    if (!group) {
      group = { key, label: contentFormatLabel(key, t), guides: [], subGroups: [] }
      groups.set(key, group)
    }
    const subKey = rest.join('/')
    if (!subKey) {
      group.guides.push(guide)
      continue
    }
    let sub = group.subGroups.find((s) => s.key === subKey)
    if (!sub) {
      sub = { key: subKey, label: contentFormatLabel(subKey, t), guides: [] }
      group.subGroups.push(sub)
    }
    sub.guides.push(guide)
  }
  const sorted = [...groups.values()].sort(byLabel)
  for (const group of sorted) {
    group.guides.sort(byTitle)
    group.subGroups.sort(byLabel)
    for (const sub of group.subGroups) sub.guides.sort(byTitle)
  }
  return sorted
}

/** The guides in the order the list shows them. */
export const guidesInListOrder = (groups: readonly GuideGroup[]): UserGuideItem[] =>
  groups.flatMap((group) => [...group.guides, ...group.subGroups.flatMap((sub) => sub.guides)])

/** The selected guide while it is listed, else the first listed one, else none. */
export const keptSelection = (listed: readonly UserGuideItem[], selectedId: string | null): string | null =>
  listed.some((guide) => guide.id === selectedId) ? selectedId : (listed[0]?.id ?? null)
