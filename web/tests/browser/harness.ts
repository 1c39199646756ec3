// Serves the pages on a free loopback port and opens them in Debian's Chromium.
//   const site = await serveBuiltPages()      // the production build, as the program embeds it
//   const site = await serveSourcePages()     // the dev server: also serves test pages under tests/browser/pages/
//   const browser = await launchChromium()
//   const page = await browser.newPage(); await installFakeBridge(page); await page.goto(site.url('/login'))
// The built pages talk only to the desktop program's bridge, so a page opened on them gets
// the fake bridge (tests/browser/fakeBridge.ts) first.
import { readdirSync, readFileSync, rmSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { build, createServer, preview, type PreviewServer, type ViteDevServer } from 'vite'
import { chromium, type Browser, type Page } from 'playwright-core'
import { afterAll, beforeAll, inject } from 'vitest'
import { buildPages, outputsOf, webRoot } from './builtPages'

export interface Site {
  url(path: string): string
  close(): Promise<void>
}

function siteOf(server: ViteDevServer | PreviewServer, close: () => Promise<void>): Site {
  const base = server.resolvedUrls?.local[0]
  if (!base) throw new Error('the page server reports no address')
  return { url: (path) => new URL(path, base).toString(), close }
}

export interface BuiltSite extends Site {
  /** Every source module with code in the production build. */
  modules: string[]
  /** The text of every file the build wrote. */
  builtTexts(): string[]
}

/**
 * Serves the production build: the site the run built once, or with `testPage` (a path under
 * web/, such as tests/browser/pages/picker.html) that page alone, built the same way for the
 * calling file and removed with its server.
 */
export async function serveBuiltPages(testPage?: string): Promise<BuiltSite> {
  const own = testPage !== undefined
  const { outDir, modules } = own ? await buildPages(testPage) : inject('builtSite')
  const server = await preview({ root: webRoot, logLevel: 'error', build: { outDir }, preview: { host: '127.0.0.1', port: 0 } })
  const site = siteOf(server, async () => {
    await new Promise<void>((done) => server.httpServer.close(() => done()))
    if (own) rmSync(outDir, { recursive: true, force: true })
  })
  const builtTexts = () =>
    readdirSync(outDir, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => readFileSync(join(entry.parentPath, entry.name), 'latin1'))
  return { ...site, modules, builtTexts }
}

let fakeBridgeScript: Promise<string> | null = null

/** The fake bridge as one classic script, bundled once per test file. */
function bundledFakeBridge(): Promise<string> {
  fakeBridgeScript ??= build({
    root: webRoot,
    configFile: false,
    logLevel: 'error',
    resolve: { alias: { '@': resolve(webRoot, 'src') } },
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(__dirname, 'fakeBridge.ts'), formats: ['iife'], name: 'vkFakeBridge' },
    },
  }).then((result) => {
    const chunk = outputsOf(result)[0]?.output[0]
    if (!chunk || chunk.type !== 'chunk') throw new Error('the fake bridge did not bundle')
    return chunk.code
  })
  return fakeBridgeScript
}

/** Defines the fake bridge in every document the page loads, after its earlier init scripts. */
export async function installFakeBridge(page: Page): Promise<void> {
  await page.addInitScript({ content: await bundledFakeBridge() })
}

/** A page's first load from the dev server compiles its sources; on a loaded machine that
 *  takes longer than Playwright's default 30 s for a navigation. */
export const sourcePageLoadTimeout = 120_000

/** Serves the sources through the dev server, test pages included. */
export async function serveSourcePages(): Promise<Site> {
  const server = await createServer({ root: webRoot, logLevel: 'error', server: { host: '127.0.0.1', port: 0, strictPort: false } })
  await server.listen()
  return siteOf(server, () => server.close())
}

export async function launchChromium(): Promise<Browser> {
  // playwright gives the browser a fresh profile of its own
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  })
}

/** Serves the pages and opens Chromium once for the calling test file; closes both after it. */
export function useSiteAndBrowser<S extends Site>(serve: () => Promise<S>): { site: S; browser: Browser } {
  const handles = {} as { site: S; browser: Browser }
  beforeAll(async () => {
    handles.site = await serve()
    handles.browser = await launchChromium()
  })
  afterAll(async () => {
    await handles.browser?.close()
    await handles.site?.close()
  })
  return handles
}
