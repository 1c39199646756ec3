// The guides the desktop program reads afresh from its guide folders, for the guide reader.
import { getUserGuidesFiles } from '@/api/general'
import { isDesktopShell } from '@/api/page'
import type { GuideFiles } from '@/components/guides/userGuidesCatalog'

export const UserGuidesService = {
  /** The desktop program's guide files; empty outside the desktop shell or when they cannot be read. */
  async loadRuntimeUserGuidesFiles(): Promise<GuideFiles> {
    if (!isDesktopShell()) return {}
    try {
      return await getUserGuidesFiles()
    } catch (failure) {
      // The bundled guides stand in: an unreadable guide folder is nothing the trader can act on.
      console.warn('[UserGuidesService] runtime guide read failed; fallback to bundled guides', failure)
      return {}
    }
  },
}
