// The page-side shell module. Page code reaches the desktop program only through these
// functions, which go to the one adapter the entry installed: the native bridge inside the
// desktop program, the mock in tests and on the development server.
import type { CommandArgs, DownloadEvent, EventHandler, ShellAdapter, Unlisten, UpdateInfo } from './types'

export type { CommandArgs, DownloadEvent, EventHandler, ListenOptions, ShellAdapter, Unlisten, UpdateInfo } from './types'

let installed: ShellAdapter | null = null

/** Chooses the page's shell; the entry calls it once, before any page code runs. */
export function installShell(adapter: ShellAdapter): void {
  installed = adapter
}

function adapter(): ShellAdapter {
  if (!installed) throw new Error('[shell] no shell adapter installed')
  return installed
}

export const isDesktopShell = (): boolean => adapter().inDesktopShell
export const currentWindowLabel = (): string | null => adapter().currentWindowLabel()
export const invoke = (cmd: string, args?: CommandArgs): Promise<unknown> => adapter().invoke(cmd, args)
export const listen = (topic: string, handler: EventHandler): Promise<Unlisten> => adapter().listen(topic, handler)
/** Attaches `handler` to the JSON text of one topic's events, each text a list of a run of them. */
export const listenText = (topic: string, handler: (text: string) => void): Promise<Unlisten> =>
  adapter().listen(topic, handler as EventHandler, { text: true })

const plugin = (operation: string, args?: CommandArgs) => adapter().plugin(operation, args)

export const app = {
  getName: () => plugin('app:getName') as Promise<string>,
  getVersion: () => plugin('app:getVersion') as Promise<string>,
  /** The release host the program fetches release lists from, as "https://host/". */
  getReleaseBaseUrl: () => plugin('app:getReleaseBaseUrl') as Promise<string>,
}

export const process = {
  exit: (code = 0) => plugin('process:exit', { code }) as Promise<void>,
  relaunch: () => plugin('process:relaunch') as Promise<void>,
}

export const opener = {
  openUrl: (url: string) => plugin('opener:openUrl', { url }) as Promise<void>,
}

/** Progress of a running update download arrives on this topic. */
const updaterDownloadTopic = 'kelvo:updater:download'

export interface Update extends UpdateInfo {
  download(onEvent?: (event: DownloadEvent) => void, options?: { timeout?: number }): Promise<void>
  install(): Promise<void>
}

export const updater = {
  async check(options: { timeout?: number } = {}): Promise<Update | null> {
    const info = (await plugin('updater:check', options)) as UpdateInfo | null
    if (!info) return null
    return {
      ...info,
      async download(onEvent, downloadOptions = {}) {
        const unlisten = onEvent
          ? await listen(updaterDownloadTopic, (payload) => onEvent(payload as DownloadEvent))
          : undefined
        try {
          await plugin('updater:download', downloadOptions)
        } finally {
          unlisten?.()
        }
      },
      install: async () => void (await plugin('updater:install')),
    }
  },
}
