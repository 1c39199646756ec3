// A stand-in for the desktop shell, used by the tests and on the development server:
// commands answer from handlers registered here, events are emitted by hand. The
// production build never includes it.
import type { CommandArgs, EventHandler, ShellAdapter, Unlisten } from './types'

interface Listener {
  handler: EventHandler
  text: boolean
}

export type CommandHandler = (args: CommandArgs | undefined) => unknown | Promise<unknown>

export const mockAppName = 'Vozira Kelvo Zelk'
export const mockAppVersion = '0.2.16'
export const mockReleaseBaseUrl = 'https://releases.vozira.com/'

const defaultPlugins: Record<string, CommandHandler> = {
  'app:getName': () => mockAppName,
  'app:getVersion': () => mockAppVersion,
  'app:getReleaseBaseUrl': () => mockReleaseBaseUrl,
  'updater:check': () => null,
  'process:exit': () => null,
  'process:relaunch': () => null,
  'opener:openUrl': () => null,
}

export interface MockShell extends ShellAdapter {
  /** Answers `cmd` with the handler's value as `{ result }`; a thrown value becomes the rejection. */
  handle(cmd: string, handler: CommandHandler): void
  handlePlugin(operation: string, handler: CommandHandler): void
  /** Delivers `payload` to every listener of `topic`, in attachment order; a listener that
   *  takes text gets it as the text of a list of one. */
  emit(topic: string, payload: unknown): void
  /** Delivers a run of events as the program sends a text topic's: `text` to the listeners
   *  that take text, then each payload in it to the others. */
  emitText(topic: string, text: string): void
  listenerCount(topic: string): number
  /** The calls made so far, oldest first. */
  readonly calls: { cmd: string; args: CommandArgs | undefined }[]
  setWindowLabel(label: string | null): void
  reset(): void
}

export function createMockShell(): MockShell {
  let commands = new Map<string, CommandHandler>()
  let plugins = new Map<string, CommandHandler>(Object.entries(defaultPlugins))
  let listeners = new Map<string, Set<Listener>>()
  let label: string | null = 'main'
  const calls: { cmd: string; args: CommandArgs | undefined }[] = []

  const answer = async (handler: CommandHandler, args: CommandArgs | undefined) => handler(args)

  return {
    inDesktopShell: false,
    calls,
    currentWindowLabel: () => label,
    async invoke(cmd, args) {
      calls.push({ cmd, args })
      const handler = commands.get(cmd)
      if (!handler) throw `Command ${cmd} not found`
      return { result: (await answer(handler, args)) ?? null }
    },
    async listen(topic, handler, options): Promise<Unlisten> {
      const set = listeners.get(topic) ?? new Set<Listener>()
      listeners.set(topic, set)
      // An entry per call, so attaching one function twice gives two listeners.
      const own: Listener = { handler, text: options?.text === true }
      set.add(own)
      return () => void set.delete(own)
    },
    async plugin(operation, args) {
      const handler = plugins.get(operation)
      if (!handler) throw `${operation} not allowed`
      return answer(handler, args)
    },
    handle: (cmd, handler) => void commands.set(cmd, handler),
    handlePlugin: (operation, handler) => void plugins.set(operation, handler),
    emit(topic, payload) {
      for (const { handler, text } of [...(listeners.get(topic) ?? [])]) handler(text ? JSON.stringify([payload]) : payload)
    },
    emitText(topic, text) {
      const attached = [...(listeners.get(topic) ?? [])]
      for (const listener of attached) if (listener.text) listener.handler(text)
      const parsed = attached.some((listener) => !listener.text) ? payloadsOf(text) : []
      for (const payload of parsed) for (const listener of attached) if (!listener.text) listener.handler(payload)
    },
    listenerCount: (topic) => listeners.get(topic)?.size ?? 0,
    setWindowLabel: (value) => void (label = value),
    reset() {
      commands = new Map()
      plugins = new Map(Object.entries(defaultPlugins))
      listeners = new Map()
      label = 'main'
      calls.length = 0
    },
  }
}

/** The payloads of a text topic's run of events; an unreadable text is logged and gives none,
 *  as the bridge does. */
function payloadsOf(text: string): unknown[] {
  try {
    const payloads: unknown = JSON.parse(text)
    if (Array.isArray(payloads)) return payloads
  } catch {
    // logged below
  }
  console.error('[MockShell] unreadable events', text.slice(0, 200))
  return []
}
