// Stands in for the desktop program's bridge script when Chromium opens the built pages:
// defines the bridge global over the mock shell, after the test's setup hook (if any) has
// scripted the mock. The harness bundles this file into a script that runs before the page's.
import { createMockShell, type MockShell } from '@/shell/mock'
import type { KelvoShellGlobal } from '@/shell/types'

declare global {
  interface Window {
    /** Set by a test's init script before this one runs, to script the mock first. */
    __KELVO_MOCK_SETUP__?: (mock: MockShell) => void
  }
}

const mock = createMockShell()
window.__KELVO_MOCK_SETUP__?.(mock)

const bridge: KelvoShellGlobal = {
  metadata: {
    currentWindow: {
      get label() {
        return mock.currentWindowLabel()
      },
    },
  },
  invoke: (cmd, args) => mock.invoke(cmd, args),
  plugin: (operation, args) => mock.plugin(operation, args),
  listen: (topic, handler, options) => mock.listen(topic, handler, options),
  started: Promise.resolve(),
}
window.__KELVO_SHELL__ = bridge
