// Two page facts many modules need: which native window hosts the page, and whether the
// page runs inside the desktop program at all.
import { currentWindowLabel, isDesktopShell as shellPresent } from '@/shell'

export const getWindowLabel = (): string => currentWindowLabel() ?? 'main'
export const isDesktopShell = (): boolean => shellPresent()
