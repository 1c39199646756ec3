import type { KelvoShellGlobal, ShellAdapter } from './types'

/** The adapter over the bridge script's global, inside the desktop program. */
export function nativeShell(shell: KelvoShellGlobal): ShellAdapter {
  return {
    inDesktopShell: true,
    currentWindowLabel: () => shell.metadata.currentWindow.label ?? null,
    invoke: (cmd, args) => shell.invoke(cmd, args),
    listen: (topic, handler, options) => shell.listen(topic, handler, options),
    plugin: (operation, args) => shell.plugin(operation, args),
  }
}
