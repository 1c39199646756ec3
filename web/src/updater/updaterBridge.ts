// The page's single module over the shell's self-updater, process and application calls and
// the desktop program's release commands. Installs never overlap, every plug-in call is
// bounded in time, and each step goes to the console and to the program's update log.
import { app, process as shellProcess, updater, type Update, type DownloadEvent } from '@/shell'
import {
  appendUpdateRuntimeLog,
  downloadRollbackInstaller,
  fetchReleaseJson,
  getUpdateRuntimeDiagnostics,
  prepareUpdateInstall,
  requestUpdateRestart,
} from '@/api/general'
import type { RollbackDownloadProgress } from '@/shared/events.generated'
import { asJsonValue } from '@/shared/api'

export const UPDATE_CHECK_TIMEOUT_MS = 30000
export const UPDATE_INSTALL_TIMEOUT_MS = 120000
export const UPDATE_DIAGNOSTICS_TIMEOUT_MS = 500
export const UPDATE_RUNTIME_LOG_TIMEOUT_MS = 500
export const MAX_ERROR_SERIALIZATION_DEPTH = 5
export const MACOS_PLATFORM_KEY = 'darwin-aarch64'
export const LINUX_PLATFORM_KEY = 'linux-x86_64'
export const WINDOWS_PLATFORM_KEY = 'windows-x86_64'

export interface UpdaterCheckResult {
  available: boolean
  currentVersion: string
  version: string | null
  date?: string | null
  body?: string | null
  warning?: 'missingPlatform'
}

export interface RollbackRelease {
  version: string
  url: string
  notes?: string
  date?: string
}

export interface RollbackReleaseHistory {
  available: boolean
  currentVersion: string
  channel: string | null
  releases: RollbackRelease[]
}

let pendingUpdate: Update | null = null
let activeInstall: Promise<void> | null = null

const NESTED_KEYS = ['cause', 'source', 'innerError', 'originalError'] as const

export function serializeUpdaterError(error: unknown, depth = 0, seen = new WeakSet<object>()): Record<string, unknown> {
  if (depth >= MAX_ERROR_SERIALIZATION_DEPTH) return { value: '[max error serialization depth reached]' }
  const nested = (source: Record<string, unknown>, target: Record<string, unknown>) => {
    for (const key of NESTED_KEYS) if (key in source) target[key] = serializeUpdaterError(source[key], depth + 1, seen)
  }
  if (error instanceof Error) {
    const out: Record<string, unknown> = { name: error.name, message: error.message, stack: error.stack }
    nested(error as unknown as Record<string, unknown>, out)
    return out
  }
  if (error && typeof error === 'object') {
    if (seen.has(error)) return { value: '[circular error reference]' }
    seen.add(error)
    const source = error as Record<string, unknown>
    const out: Record<string, unknown> = { constructorName: error.constructor?.name }
    for (const [key, value] of Object.entries(source)) if (!(NESTED_KEYS as readonly string[]).includes(key)) out[key] = value
    nested(source, out)
    return out
  }
  return { value: String(error) }
}

export function errorToText(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  if (error && typeof error === 'object') {
    const record = error as { errorMsg?: unknown; message?: unknown }
    if (typeof record.errorMsg === 'string') return record.errorMsg
    if (typeof record.message === 'string') return record.message
    try {
      return JSON.stringify(error)
    } catch {
      return String(error)
    }
  }
  return String(error)
}

/** Resolves with the value, or with `fallback` once `ms` have passed. */
function within<T, F>(pending: Promise<T>, ms: number, fallback: F): Promise<T | F> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const timeout = new Promise<F>((resolve) => (timer = setTimeout(() => resolve(fallback), ms)))
  return Promise.race([pending, timeout]).finally(() => clearTimeout(timer))
}

/** Rejects once `ms` have passed without an answer. */
function bounded<T>(pending: Promise<T>, ms: number, what: string): Promise<T> {
  const timedOut = Symbol('timed out')
  return within(pending, ms, timedOut).then((value) => {
    if (value === timedOut) throw new Error(`${what} timed out after ${ms} ms`)
    return value as T
  })
}

async function readDiagnostics(): Promise<unknown> {
  try {
    return await within(getUpdateRuntimeDiagnostics(), UPDATE_DIAGNOSTICS_TIMEOUT_MS, null)
  } catch (error) {
    console.warn('[updater] failed to read runtime diagnostics', serializeUpdaterError(error))
    return null
  }
}

async function persist(phase: string, payload: Record<string, unknown>): Promise<void> {
  try {
    await within(appendUpdateRuntimeLog(phase, asJsonValue(payload)), UPDATE_RUNTIME_LOG_TIMEOUT_MS, null)
  } catch (error) {
    console.warn('[updater] failed to persist updater runtime log', phase, serializeUpdaterError(error))
  }
}

export async function logUpdaterPhase(phase: string, context: Record<string, unknown> = {}): Promise<void> {
  const payload = { ...context, diagnostics: await readDiagnostics() }
  console.info(`[updater] ${phase}`, payload)
  await persist(phase, payload)
}

function logFailure(action: 'check' | 'install' | 'install-check', error: unknown, context: Record<string, unknown> = {}) {
  console.error(`[updater] ${action} failed`)
  return logUpdaterPhase(`${action}-failed`, { ...context, error: serializeUpdaterError(error) })
}

const summary = (update: Update) => ({
  currentVersion: update.currentVersion,
  version: update.version,
  date: update.date,
  body: update.body,
})

const currentVersion = () => app.getVersion().catch(() => '')

// The self-updater's complaint that the manifest holds no signed artefact for this platform:
// "the platform `linux-x86_64` was not found on the response `platforms` object", quoted or not.
const MISSING_PLATFORM = /platform\s+[A-Za-z0-9_-]+\s+was\s+not\s+found\s+on\s+the\s+response\s+platforms\s+object/i

export function isMissingSignedUpdatePlatformError(error: unknown): boolean {
  return MISSING_PLATFORM.test(errorToText(error).replace(/[`'"]/g, ''))
}

const checkWithin = () => bounded(updater.check({ timeout: UPDATE_CHECK_TIMEOUT_MS }), UPDATE_CHECK_TIMEOUT_MS, 'update check')

export async function checkForAppUpdate(): Promise<UpdaterCheckResult> {
  const version = await currentVersion()
  if (activeInstall) {
    console.info('[updater] skipping signed update check because install is already active')
    return {
      available: !!pendingUpdate,
      currentVersion: pendingUpdate?.currentVersion ?? version,
      version: pendingUpdate?.version ?? null,
      date: pendingUpdate?.date,
      body: pendingUpdate?.body,
    }
  }
  const cachedPendingUpdate = pendingUpdate ? summary(pendingUpdate) : null
  await logUpdaterPhase('check-start', { currentVersion: version, cachedPendingUpdate })
  const started = Date.now()
  try {
    pendingUpdate = await checkWithin()
  } catch (error) {
    const elapsedMs = Date.now() - started
    if (isMissingSignedUpdatePlatformError(error)) {
      pendingUpdate = null
      console.warn('[updater] no signed update payload for current platform')
      const payload = { currentVersion: version, elapsedMs, error: errorToText(error), diagnostics: await readDiagnostics() }
      await persist('check-missing-platform', payload)
      return { available: false, currentVersion: version, version: null, warning: 'missingPlatform' }
    }
    await logFailure('check', error, { currentVersion: version, cachedPendingUpdate, elapsedMs })
    throw error
  }
  const elapsedMs = Date.now() - started
  if (!pendingUpdate) {
    await logUpdaterPhase('check-empty', { currentVersion: version, elapsedMs })
    return { available: false, currentVersion: version, version: null }
  }
  await logUpdaterPhase('check-success', { currentVersion: version, elapsedMs, update: summary(pendingUpdate) })
  const { currentVersion: from, version: to, date, body } = pendingUpdate
  return { available: true, currentVersion: from, version: to, date, body }
}

/** After the back-end is shut down the page cannot report failures: it restarts or exits. */
async function recoverAfterShutdown(error: unknown): Promise<never> {
  pendingUpdate = null
  void persist('install-failed', { error: serializeUpdaterError(error), nonRecoverable: true })
  void readDiagnostics().then((diagnostics) => persist('install-diagnostics-after-failure', { diagnostics }))
  console.error('[updater] install failed after graceful shutdown; requesting process restart')
  try {
    await requestUpdateRestart()
  } catch {
    console.error('[updater] backend restart request failed after install failure; forcing process exit')
    try {
      await shellProcess.exit(0)
    } catch {
      console.error('[updater] forced process exit failed after install failure')
    }
  }
  return new Promise<never>(() => undefined)
}

async function runInstall(onEvent?: (event: DownloadEvent) => void): Promise<never> {
  const version = await currentVersion()
  await logUpdaterPhase('install-start', {
    currentVersion: version,
    cachedPendingUpdate: pendingUpdate ? summary(pendingUpdate) : null,
  })
  let update = pendingUpdate
  if (!update) {
    try {
      update = await checkWithin()
      pendingUpdate = update
      console.info('[updater] install check completed')
    } catch (error) {
      await logFailure('install-check', error, { currentVersion: version })
      throw error
    }
  }
  try {
    if (!update) throw new Error('No pending update is available.')
    await logUpdaterPhase('download-start', { update: summary(update), timeoutMs: UPDATE_INSTALL_TIMEOUT_MS })
    const started = Date.now()
    await update.download(onEvent, { timeout: UPDATE_INSTALL_TIMEOUT_MS })
    await logUpdaterPhase('download-complete', { targetVersion: update.version, elapsedMs: Date.now() - started })
    await logUpdaterPhase('prepare-start')
    await prepareUpdateInstall()
  } catch (error) {
    // The pending update stays, so a later install retries it without a new check.
    await logFailure('install', error, { currentVersion: version, targetVersion: update?.version ?? null })
    throw error
  }
  try {
    void logUpdaterPhase('prepare-complete')
    void logUpdaterPhase('install-start-native')
    await update.install()
    pendingUpdate = null
    void logUpdaterPhase('install-complete-native')
    void logUpdaterPhase('restart-request-start')
    await requestUpdateRestart()
    void logUpdaterPhase('restart-request-complete')
  } catch (error) {
    return recoverAfterShutdown(error)
  }
  return new Promise<never>(() => undefined)
}

/** Installs the pending update; a second request joins the running install. */
export function installPendingAppUpdate(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  if (activeInstall) return activeInstall
  const install = runInstall(onEvent).finally(() => {
    if (activeInstall === install) activeInstall = null
  })
  activeInstall = install
  return install
}

export function releaseChannel(appName: string): string | null {
  const name = appName.trim().toLowerCase()
  const mode = name.includes('zelk') ? 'zelk' : name.includes('vj') ? 'vj' : null
  if (!mode) return null
  return name.includes('terminal') ? `${mode}-terminal` : mode
}

export function platformKey(identification = typeof navigator === 'undefined' ? '' : `${navigator.platform} ${navigator.userAgent}`) {
  if (/mac|darwin|macos/i.test(identification)) return MACOS_PLATFORM_KEY
  return /linux/i.test(identification) ? LINUX_PLATFORM_KEY : WINDOWS_PLATFORM_KEY
}

/** An artefact's kind by its platform: a Windows installer, or an archive only saved. */
const ARTEFACT_SUFFIX: Record<string, string> = {
  [MACOS_PLATFORM_KEY]: '.app.tar.gz',
  [LINUX_PLATFORM_KEY]: '.tar.gz',
  [WINDOWS_PLATFORM_KEY]: '.msi',
}

/** Whether the artefact is an archive the trader unpacks (macOS, Linux) rather than an installer. */
export const isRollbackArchive = (url: string) => url.trim().toLowerCase().endsWith('.tar.gz')

/** Each part read as its leading integer ("2rc1" is 2; no digits, or a missing part, is 0). */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.split('.').map((p) => Number.parseInt(/^\d*/.exec(p)![0] || '0', 10))
  const left = parts(a), right = parts(b)
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0)
    if (diff !== 0) return diff
  }
  return 0
}

function installerFileName(url: string): string {
  const path = url.split(/[?#]/)[0]
  const last = path.slice(path.lastIndexOf('/') + 1)
  try {
    return decodeURIComponent(last)
  } catch {
    return last
  }
}

function qualifies(url: unknown, version: string, key: string): url is string {
  if (typeof url !== 'string') return false
  const lower = url.trim().toLowerCase()
  return lower.endsWith(ARTEFACT_SUFFIX[key] ?? '.msi') && installerFileName(url.trim()).includes(`_${version}_`)
}

const nonBlank = (value: unknown) => (typeof value === 'string' && value.trim() ? value : undefined)

export function pickRollbackReleases(history: unknown, current: string, key: string): RollbackRelease[] {
  const list = (history as { releases?: unknown } | null)?.releases
  const releases: RollbackRelease[] = []
  for (const entry of Array.isArray(list) ? list : []) {
    const version = typeof entry?.version === 'string' ? entry.version.trim() : ''
    if (!version) continue
    const platformUrl = entry.platforms?.[key]?.url
    const url = qualifies(platformUrl, version, key) ? platformUrl : qualifies(entry.url, version, key) ? entry.url : null
    if (!url) continue
    const release: RollbackRelease = { version, url: url.trim() }
    const notes = nonBlank(entry.notes)
    const date = nonBlank(entry.pub_date) ?? nonBlank(entry.date)
    if (notes) release.notes = notes
    if (date) release.date = date
    releases.push(release)
  }
  return releases.filter((r) => compareVersions(r.version, current) < 0).slice(0, 5)
}

const NO_HISTORY = /ENOENT|no such file/i

async function fetchHistory(url: string): Promise<unknown> {
  try {
    return JSON.parse(await fetchReleaseJson(url))
  } catch (error) {
    if (NO_HISTORY.test(errorToText(error))) return null
    console.warn('[updater] native rollback release history fetch failed; falling back to browser fetch')
  }
  const response = await fetch(url, { cache: 'no-store' })
  if (response.status === 404) return null
  if (!response.ok) {
    const body = await response.text().catch(() => '')
    if (response.status === 500 && NO_HISTORY.test(body)) return null
    throw new Error(`Rollback release history request failed: ${response.status}`)
  }
  return response.json()
}

export async function checkRollbackReleases(): Promise<RollbackReleaseHistory> {
  const [version, name] = await Promise.all([currentVersion(), app.getName().catch(() => '')])
  const channel = releaseChannel(name)
  if (!channel) return { available: false, currentVersion: version, channel: null, releases: [] }
  const key = platformKey()
  const url = `${(await app.getReleaseBaseUrl()).replace(/\/+$/, '')}/kelvo/${channel}/releases.json`
  console.info('[updater] checking rollback release history', { version, name, channel, platformKey: key, url })
  const releases = pickRollbackReleases(await fetchHistory(url), version, key)
  return { available: releases.length > 0, currentVersion: version, channel, releases }
}

export const downloadRollbackRelease = (release: RollbackRelease, onProgress?: (progress: RollbackDownloadProgress) => void) =>
  downloadRollbackInstaller(release.url, release.version, onProgress)
