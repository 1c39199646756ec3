// The guide reader over the compiled-in guides, each measure beside its floor in the same page:
//   window.benchGuides.catalogue(runs)   the catalogue of every shipped guide in both languages
//                                        and each guide rendered, against markdown-it with the
//                                        same options rendering the same texts bare
//   window.benchGuides.search(keys)      a search keystroke to the frame that shows the
//                                        filtered list in the mounted panel, against the same
//                                        keystroke on a bare input over a <ul> of the titles
import { createApp, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import MarkdownIt from 'markdown-it'
import { NConfigProvider } from 'naive-ui'
import { installShell } from '@/shell'
import { createMockShell } from '@/shell/mock'
import { i18n } from '@/i18n'
import { installDesignTokens } from '@/styles/uiScale'
import { bundledGuideFiles } from '@/components/guides/bundledGuides'
import { createUserGuidesCatalog, type GuideFilterContext } from '@/components/guides/userGuidesCatalog'
import { renderMarkdown } from '@/utils/markdown'
import UserGuidesPanel from '@/components/guides/UserGuidesPanel.vue'

const shell = createMockShell()
shell.handle('get_mode_manifest', () => ({ mode_id: 'zelk', mode_type: 'zelk', brand: { product_name: 'P', name: 'N', logo: '' }, features: {} }))
installShell(shell)
installDesignTokens()
createApp({ render: () => h(NConfigProvider, null, () => h(UserGuidesPanel)) }).use(createPinia()).use(i18n).mount('#app')

const every: GuideFilterContext = { mode: null, isTerminal: null, showAllModes: true }
const texts = Object.values(bundledGuideFiles)
const bare = new MarkdownIt({ html: false, linkify: true, typographer: true })

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
function timed(work: () => unknown): number {
  const start = performance.now()
  work()
  return performance.now() - start
}

function catalogueAndRender(): number {
  let html = 0
  for (const locale of ['en', 'zh'] as const)
    for (const guide of createUserGuidesCatalog(bundledGuideFiles, locale, every)) html += renderMarkdown(guide.content).length
  return html
}
const renderBare = () => texts.reduce((n, text) => n + bare.render(text).length, 0)

// The floor's list: every English title, filtered by the same text on each keystroke.
const titles = createUserGuidesCatalog(bundledGuideFiles, 'en', every).map((guide) => guide.title)
const floorInput = document.getElementById('floor-search') as HTMLInputElement
const floorList = document.getElementById('floor-list') as HTMLUListElement
floorInput.addEventListener('input', () => {
  const wanted = floorInput.value.trim().toLowerCase()
  floorList.replaceChildren(
    ...titles
      .filter((title) => title.toLowerCase().includes(wanted))
      .map((title) => Object.assign(document.createElement('li'), { textContent: title })),
  )
})
floorInput.dispatchEvent(new Event('input'))

const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())))

/** One keystroke at the start of a frame: its work (to the laid-out list) and its frame. */
async function keystroke(input: HTMLInputElement, value: string, settle: () => Promise<unknown>) {
  await frame()
  const start = performance.now()
  input.value = value
  input.dispatchEvent(new Event('input', { bubbles: true }))
  await settle()
  document.body.getBoundingClientRect()
  const work = performance.now() - start
  const shown = await frame()
  return { work, frame: shown - start }
}

/** Fifty keys: each word typed a letter at a time, then deleted the same way. */
function keyValues(count: number): string[] {
  const values: string[] = []
  for (const word of ['order', 'zelk', 'dom', 'window', 'login', 'twap', 'grid', 'alert'])
    for (const step of [...Array.from(word, (_, i) => word.slice(0, i + 1)), ...Array.from(word, (_, i) => word.slice(0, word.length - 1 - i))])
      values.push(step)
  return values.slice(0, count)
}

Object.assign(window, {
  benchGuides: {
    catalogue(runs: number) {
      const ours: number[] = []
      const floor: number[] = []
      for (let i = 0; i < runs; i++) {
        floor.push(timed(renderBare))
        ours.push(timed(catalogueAndRender))
      }
      return { ours: median(ours), floor: median(floor), guides: texts.length }
    },
    async search(keys: number) {
      const panelInput = document.querySelector('[data-test="guides-search"] input') as HTMLInputElement
      const values = keyValues(keys)
      const ours: { work: number; frame: number }[] = []
      const floor: { work: number; frame: number }[] = []
      for (const value of values) {
        floor.push(await keystroke(floorInput, value, async () => undefined))
        ours.push(await keystroke(panelInput, value, nextTick))
      }
      const p50 = (list: typeof ours, part: 'work' | 'frame') => median(list.map((k) => k[part]))
      return {
        keys: values.length,
        ours: { work: p50(ours, 'work'), frame: p50(ours, 'frame') },
        floor: { work: p50(floor, 'work'), frame: p50(floor, 'frame') },
      }
    },
    ready: () => document.querySelectorAll('[data-guide]').length > 0,
  },
})
