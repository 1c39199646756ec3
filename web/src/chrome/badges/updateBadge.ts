// What the update badge shows for the update store's state.
import type { AppUpdateInstallPhase, AppUpdateStatus } from '@/stores/appUpdate'

export interface UpdateBadgeInput {
  status: AppUpdateStatus
  availableVersion: string | null
  currentVersion: string | null
  footerVersion: string
}

export type UpdateIcon = 'spinning' | 'download' | 'warning' | 'ok'
export type UpdateColour = 'error' | 'warning' | 'primary' | 'success'

export interface UpdateBadgeLook {
  icon: UpdateIcon
  colour: UpdateColour
  bold: boolean
  tooltip: { key: string; version?: string }
  ariaLabel: { key: string; version?: string }
  disabled: boolean
}

const TOOLTIP_KEYS: Record<AppUpdateStatus, string> = {
  checking: 'settings.updates.checking',
  installing: 'settings.updates.installing',
  available: 'windowFooter.updateAvailableHint',
  error: 'settings.updates.errors.checkFailed',
  warning: 'settings.updates.warnings.platformUnavailable',
  upToDate: 'settings.updates.upToDate',
  idle: 'settings.updates.upToDate',
}

const ARIA_KEYS: Record<AppUpdateStatus, string> = {
  checking: 'windowFooter.updateChecking',
  installing: 'windowFooter.updateInstalling',
  available: 'windowFooter.updateAvailableHint',
  error: 'windowFooter.updateFailed',
  warning: 'windowFooter.updateWarning',
  upToDate: 'windowFooter.updateUpToDate',
  idle: 'windowFooter.updateUpToDate',
}

const ICONS: Record<AppUpdateStatus, UpdateIcon> = {
  checking: 'spinning',
  installing: 'spinning',
  available: 'download',
  error: 'warning',
  warning: 'warning',
  upToDate: 'ok',
  idle: 'ok',
}

const COLOURS: Record<AppUpdateStatus, UpdateColour> = {
  checking: 'primary',
  installing: 'primary',
  available: 'primary',
  error: 'error',
  warning: 'warning',
  upToDate: 'success',
  idle: 'success',
}

export function updateBadgeLook(s: UpdateBadgeInput): UpdateBadgeLook {
  const version = s.availableVersion || s.currentVersion || s.footerVersion
  const tooltip = { key: TOOLTIP_KEYS[s.status], version }
  // An available update's label is its tooltip, which names the version.
  const ariaLabel = s.status === 'available' ? tooltip : { key: ARIA_KEYS[s.status] }
  return {
    icon: ICONS[s.status],
    colour: COLOURS[s.status],
    bold: s.status === 'available',
    tooltip,
    ariaLabel,
    disabled: s.status === 'checking' || s.status === 'installing',
  }
}

export function installProgressLine(phase: AppUpdateInstallPhase, percent: number | null) {
  if (phase === 'installing') return { key: 'settings.updates.progress.installing' }
  if (percent !== null) return { key: 'settings.updates.progress.downloadingKnown', percent }
  if (phase === 'downloading') return { key: 'settings.updates.progress.downloadingUnknown' }
  return { key: 'settings.updates.progress.preparing' }
}
