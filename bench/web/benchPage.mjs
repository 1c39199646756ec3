// What every page benchmark shares: the web folder's own Vite and playwright-core, a
// production build of one benchmark page (as the desktop program embeds the pages), served
// on loopback and opened in Debian's Chromium with a fresh profile.
import { createRequire } from 'node:module'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../web')
const fromWeb = createRequire(join(webRoot, 'package.json'))
const load = async (name) => import(pathToFileURL(fromWeb.resolve(name)).href)

export const numberArg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}

export const round = (n) => Math.round(n * 10) / 10

/** Builds and serves `benchPage` (relative to web/), opens Chromium; `close` removes it all. */
export async function openBenchPage(benchPage, viewport) {
  const { build, preview } = await load('vite')
  const playwright = await load('playwright-core')
  const { chromium } = playwright.default ?? playwright
  const outDir = mkdtempSync(join(tmpdir(), 'vk-bench-pages-'))
  await build({
    root: webRoot,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, rollupOptions: { input: { bench: join(webRoot, benchPage) } } },
  })
  const server = await preview({ root: webRoot, logLevel: 'error', build: { outDir }, preview: { host: '127.0.0.1', port: 0 } })
  const profile = mkdtempSync(join(tmpdir(), 'vk-bench-chromium-'))
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  })
  const page = browser.pages()[0] ?? (await browser.newPage())
  page.on('pageerror', (error) => console.error('page error:', error.message))
  return {
    browser,
    page,
    url: new URL(`/${benchPage}`, server.resolvedUrls.local[0]).toString(),
    async close() {
      await browser.close()
      await new Promise((done) => server.httpServer.close(done))
      rmSync(profile, { recursive: true, force: true })
      rmSync(outDir, { recursive: true, force: true })
    },
  }
}
