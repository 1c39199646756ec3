// The page-side shell module. Page code reaches the desktop program only through these
// functions; inside the desktop program they go to the native bridge, in a plain browser
// (and in tests) to the mock.
import { mockShell } from './mock'
import { nativeShell } from './native'
import type { CommandArgs, DownloadEvent, EventHandler, ShellAdapter, Unlisten, UpdateInfo } from './types'

export type { CommandArgs, DownloadEvent, EventHandler, Unlisten, UpdateInfo } from './types'

const adapter: ShellAdapter =
  typeof window !== 'undefined' && window.__KELVO_SHELL__ ? nativeShell(window.__KELVO_SHELL__) : mockShell

export const isDesktopShell = (): boolean => adapter.inDesktopShell
export const currentWindowLabel = (): string | null => adapter.currentWindowLabel()
export const invoke = (cmd: string, args?: CommandArgs): Promise<unknown> => adapter.invoke(cmd, args)
export const listen = (topic: string, handler: EventHandler): Promise<Unlisten> => adapter.listen(topic, handler)

export const app = {
  getName: () => adapter.plugin('app:getName') as Promise<string>,
  getVersion: () => adapter.plugin('app:getVersion') as Promise<string>,
}

export const process = {
  exit: (code = 0) => adapter.plugin('process:exit', { code }) as Promise<void>,
  relaunch: () => adapter.plugin('process:relaunch') as Promise<void>,
}

export const opener = {
  openUrl: (url: string) => adapter.plugin('opener:openUrl', { url }) as Promise<void>,
}

/** Progress of a running update download arrives on this topic. */
const updaterDownloadTopic = 'kelvo:updater:download'

export interface Update extends UpdateInfo {
  download(onEvent?: (event: DownloadEvent) => void, options?: { timeout?: number }): Promise<void>
  install(): Promise<void>
}

export const updater = {
  async check(options: { timeout?: number } = {}): Promise<Update | null> {
    const info = (await adapter.plugin('updater:check', options)) as UpdateInfo | null
    if (!info) return null
    return {
      ...info,
      async download(onEvent, downloadOptions = {}) {
        const unlisten = onEvent
          ? await adapter.listen(updaterDownloadTopic, (payload) => onEvent(payload as DownloadEvent))
          : undefined
        try {
          await adapter.plugin('updater:download', downloadOptions)
        } finally {
          unlisten?.()
        }
      },
      install: async () => void (await adapter.plugin('updater:install')),
    }
  },
}
