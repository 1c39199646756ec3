// When the main window sounds its order alerts: one initial sound as an alert becomes active
// (never two within 3 s), then one shared timer that repeats a sound while any alert is active.
// Playing itself is handed in, so the rules run on a test clock.

export const MIN_SOUND_GAP_MS = 3000
export const DEFAULT_REPEAT_INTERVAL_MS = 60_000

export interface AlertSoundOptions {
  soundEnabled: boolean
  repeatEnabled: boolean
  repeatIntervalMs: number
}

export class AlertSoundRegistry {
  private options: AlertSoundOptions = { soundEnabled: true, repeatEnabled: true, repeatIntervalMs: DEFAULT_REPEAT_INTERVAL_MS }
  private readonly active = new Set<string>()
  private timer: ReturnType<typeof setInterval> | null = null
  private lastSoundAt: number | null = null

  constructor(
    private readonly playSound: () => void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  configure(given: Partial<AlertSoundOptions>): void {
    const before = this.options
    this.options = { ...before, ...given }
    if (!this.options.soundEnabled || !this.options.repeatEnabled) {
      this.stopRepeat()
      return
    }
    const turnedOn = !before.soundEnabled || !before.repeatEnabled
    const intervalChanged = before.repeatIntervalMs !== this.options.repeatIntervalMs
    if (turnedOn || intervalChanged || given.repeatIntervalMs !== undefined) {
      this.stopRepeat()
      this.startRepeat()
    }
  }

  register(alertId: string): void {
    this.registerAll([alertId])
  }

  /** Alerts found active together (at a restart) share one initial sound. */
  registerAll(alertIds: readonly string[]): void {
    for (const id of alertIds) this.active.add(id)
    if (!this.options.soundEnabled || alertIds.length === 0) return
    this.play(false)
    this.startRepeat()
  }

  stop(alertId: string): void {
    this.active.delete(alertId)
    if (this.active.size === 0) this.stopRepeat()
  }

  get activeCount(): number {
    return this.active.size
  }

  private play(forced: boolean): void {
    const now = this.now()
    if (!forced && this.lastSoundAt !== null && now - this.lastSoundAt < MIN_SOUND_GAP_MS) return
    this.lastSoundAt = now
    this.playSound()
  }

  private startRepeat(): void {
    const { soundEnabled, repeatEnabled, repeatIntervalMs } = this.options
    if (!soundEnabled || !repeatEnabled || this.timer !== null || this.active.size === 0) return
    this.timer = setInterval(() => this.play(true), repeatIntervalMs || DEFAULT_REPEAT_INTERVAL_MS)
  }

  private stopRepeat(): void {
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
  }
}
