// What the update badge shows for the update store's state.
export interface UpdateBadgeInput {
  checking: boolean
  installing: boolean
  updateAvailable: boolean
  error: string | null
  warning: string | null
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

export function updateBadgeLook(s: UpdateBadgeInput): UpdateBadgeLook {
  const version = s.availableVersion || s.currentVersion || s.footerVersion
  const tooltip = s.checking
    ? { key: 'settings.updates.checking' }
    : s.installing
      ? { key: 'settings.updates.installing' }
      : s.updateAvailable
        ? { key: 'windowFooter.updateAvailableHint', version }
        : s.error
          ? { key: 'settings.updates.errors.checkFailed' }
          : s.warning
            ? { key: 'settings.updates.warnings.platformUnavailable' }
            : { key: 'settings.updates.upToDate', version }
  const icon: UpdateIcon =
    s.checking || s.installing ? 'spinning' : s.updateAvailable ? 'download' : s.error || s.warning ? 'warning' : 'ok'
  const colour: UpdateColour = s.error
    ? 'error'
    : s.warning
      ? 'warning'
      : s.checking || s.installing || s.updateAvailable
        ? 'primary'
        : 'success'
  const ariaLabel = s.updateAvailable
    ? tooltip
    : {
        key: s.checking
          ? 'windowFooter.updateChecking'
          : s.installing
            ? 'windowFooter.updateInstalling'
            : s.error
              ? 'windowFooter.updateFailed'
              : s.warning
                ? 'windowFooter.updateWarning'
                : 'windowFooter.updateUpToDate',
      }
  return { icon, colour, bold: s.updateAvailable, tooltip, ariaLabel, disabled: s.checking || s.installing }
}

export function installProgressLine(phase: 'idle' | 'downloading' | 'installing', percent: number | null) {
  if (phase === 'installing') return { key: 'settings.updates.progress.installing' }
  if (percent !== null) return { key: 'settings.updates.progress.downloadingKnown', percent }
  if (phase === 'downloading') return { key: 'settings.updates.progress.downloadingUnknown' }
  return { key: 'settings.updates.progress.waiting' }
}
