// The guides compiled into the pages, and the catalogue the reader starts from. This module
// carries every guide text, so only the guide reader imports it, and only on demand.
import { UserGuidesService } from '@/services/userGuidesService'
import { createUserGuidesCatalog, type GuideFiles, type GuideFilterContext, type GuideLocale, type UserGuideItem } from './userGuidesCatalog'

export const bundledGuideFiles: GuideFiles = import.meta.glob<string>('../../../../docs/public-user-guides/**/*.md', {
  query: '?raw',
  import: 'default',
  eager: true,
})

export const loadUserGuidesCatalog = (locale: GuideLocale, context: GuideFilterContext): UserGuideItem[] =>
  createUserGuidesCatalog(bundledGuideFiles, locale, context)

/** The desktop program's guides when it has any, else the compiled-in ones. */
export async function loadUserGuidesCatalogAsync(locale: GuideLocale, context: GuideFilterContext): Promise<UserGuideItem[]> {
  const runtime = await UserGuidesService.loadRuntimeUserGuidesFiles()
  return Object.keys(runtime).length > 0
    ? createUserGuidesCatalog(runtime, locale, context)
    : loadUserGuidesCatalog(locale, context)
}
