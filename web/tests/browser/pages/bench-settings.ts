// One window of the settings benchmark: the real settings store, a bridge whose
// `update_app_settings` reply waits until the harness releases it, and a panel sized by the
// density tokens. Two pages of one browser profile are the two windows. In the window that
// changes the density, window.benchSettings changes it and releases the reply; in the other
// it watches every animation frame for the change to show.
import { createApp, defineComponent, h, watch } from 'vue'
import { createPinia } from 'pinia'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { installDesignTokens, UI_DENSITY_FACTORS, type UiDensity } from '@/styles/uiScale'
import { useAppSettingsStore } from '@/stores/appSettings'

/** Milliseconds on a clock both pages share, so the harness can set one page's times against the other's. */
const now = () => performance.timeOrigin + performance.now()

const shell = createMockShell()
const heldReplies: (() => void)[] = []
shell.handle('update_app_settings', () => new Promise<null>((reply) => heldReplies.push(() => reply(null))))
installShell(shell)
installDesignTokens()

const PANEL_PADDING_PX = 20 // --app-panel-padding-x at density 1
const DensityPanel = defineComponent({
  setup() {
    const settings = useAppSettingsStore()
    return () => h('div', { id: 'panel', 'data-density': settings.uiDensity, style: 'padding: 0 var(--app-panel-padding-x)' }, settings.uiDensity)
  },
})
const pinia = createPinia()
createApp(DensityPanel).use(pinia).mount('#app')
const settings = useAppSettingsStore(pinia)
const panel = () => document.getElementById('panel')!

/** The density is in the store, on the root, in the rendered panel and in its computed padding. */
function shows(density: UiDensity): boolean {
  return (
    settings.uiDensity === density &&
    document.documentElement.dataset.uiDensity === density &&
    panel().dataset.density === density &&
    Math.abs(parseFloat(getComputedStyle(panel()).paddingLeft) - PANEL_PADDING_PX * UI_DENSITY_FACTORS[density]) < 0.5
  )
}

interface Watch {
  density: UiDensity
  frames: number[]
  storedAt: number | null
  shownAt: number | null
  done: Promise<void>
  finish: () => void
}
let watching: Watch | null = null

// Every frame's callback time, and whether that frame is the first to paint the awaited change.
const onFrame = () => {
  const at = now()
  if (watching && watching.shownAt === null) {
    watching.frames.push(at)
    if (shows(watching.density)) {
      watching.shownAt = at
      watching.finish()
    }
  }
  requestAnimationFrame(onFrame)
}
requestAnimationFrame(onFrame)

// When the broadcast has put the awaited density into this window's store.
watch(
  () => settings.uiDensity,
  (density) => {
    if (watching?.density === density && watching.storedAt === null) watching.storedAt = now()
  },
  { flush: 'sync' },
)

function watchFor(density: UiDensity): void {
  let finish = () => undefined as void
  const done = new Promise<void>((resolve) => (finish = resolve))
  watching = { density, frames: [], storedAt: null, shownAt: null, done, finish }
}

async function seen() {
  const watch = watching!
  await watch.done
  return { frames: watch.frames, storedAt: watch.storedAt!, shownAt: watch.shownAt! }
}

function change(density: UiDensity): number {
  const at = now()
  settings.setUiDensity(density)
  return at
}

/** Releases the held reply, once the store's request has reached the bridge. */
async function reply(): Promise<number> {
  while (heldReplies.length === 0) await new Promise((wait) => setTimeout(wait, 0))
  const at = now()
  for (const release of heldReplies.splice(0)) release()
  return at
}

Object.assign(window, { benchSettings: { watchFor, seen, change, reply } })
