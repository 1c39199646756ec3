// The page's view of the desktop shell: the one seam between page code and the native
// program. The native bridge script and the mock both provide it.

export type Unlisten = () => void
export type EventHandler = (payload: unknown) => void

export interface ListenOptions {
  /**
   * Hand the handler the events as the program sent them: the JSON text of a list of the
   * topic's payloads, for a run of consecutive events, instead of each payload parsed.
   */
  text?: boolean
}
export type CommandArgs = Record<string, unknown>

export interface ShellAdapter {
  /** True only inside the desktop program's windows. */
  readonly inDesktopShell: boolean
  /** The label of the native window hosting this page, or null when the shell gives none. */
  currentWindowLabel(): string | null
  /**
   * Calls an application command. Resolves with the envelope `{ result }`; rejects with the
   * program's plain `ApiError` object, or a plain string for dispatch failures.
   */
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>
  /** Attaches a handler to one event topic; each call attaches its own listener. */
  listen(topic: string, handler: EventHandler, options?: ListenOptions): Promise<Unlisten>
  /**
   * Calls one of the shell's own operations ("app:getName", "process:exit", ...). An
   * operation outside the shell's allow-list rejects at once with a "not allowed" text.
   */
  plugin(operation: string, args?: CommandArgs): Promise<unknown>
}

/**
 * The global that the desktop program's bridge script defines at document start, before any
 * page script runs. Its presence is what tells a page that it runs inside the desktop shell.
 */
export interface KelvoShellGlobal {
  metadata: { currentWindow: { label: string | null } }
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>
  plugin(operation: string, args?: CommandArgs): Promise<unknown>
  listen(topic: string, handler: EventHandler, options?: ListenOptions): Promise<Unlisten>
  /** Settled once the page may begin: at once, or for a window made ahead when it is handed over. */
  started: Promise<void>
}

declare global {
  interface Window {
    __KELVO_SHELL__?: KelvoShellGlobal
  }
}

/** What `updater.check` finds: a newer release than the running one. */
export interface UpdateInfo {
  currentVersion: string
  version: string
  date: string | null
  body: string | null
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }
