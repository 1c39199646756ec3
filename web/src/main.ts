import { installShell, type ShellAdapter } from '@/shell'
import { nativeShell } from '@/shell/native'
import { setupApp } from '@/app/setup'
import { useAuthStore } from '@/stores/auth'

/**
 * The one place that decides which shell the page talks to: the desktop program's bridge
 * when it is there, the mock only on the development server. The production build keeps no
 * mock branch, so the mock never ships.
 */
async function chooseShell(): Promise<ShellAdapter> {
  const bridge = window.__KELVO_SHELL__
  if (bridge) {
    // A window the program made ahead of its use has loaded but begins only once it is
    // handed over (at a sign-in, for the main window): until then nothing here runs.
    await bridge.started
    return nativeShell(bridge)
  }
  if (import.meta.env.DEV) return (await import('@/shell/mock')).createMockShell()
  throw new Error('[main] the desktop shell bridge is missing')
}

// The grid kit's full feature set is enabled by the grid component itself, before its
// first grid is made (components/grid/BaseDataGrid.vue): the kit's code then loads with the
// first screen that shows a grid, not with the login window.
chooseShell()
  .then(installShell)
  .then(setupApp)
  .then(() => useAuthStore().load())
  .catch((error) => console.error('[main] start-up failed', error))
