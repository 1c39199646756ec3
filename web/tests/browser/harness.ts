// Serves the pages on a free loopback port and opens them in Debian's Chromium.
//   const site = await serveBuiltPages()      // the production build, as the program embeds it
//   const site = await serveSourcePages()     // the dev server: also serves test pages under tests/browser/pages/
//   const browser = await launchChromium()
//   const page = await browser.newPage(); await page.goto(site.url('/login'))
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { build, createServer, preview, type PreviewServer, type ViteDevServer } from 'vite'
import { chromium, type Browser } from 'playwright-core'
import { afterAll, beforeAll } from 'vitest'

const webRoot = resolve(__dirname, '../..')

export interface Site {
  url(path: string): string
  close(): Promise<void>
}

function siteOf(server: ViteDevServer | PreviewServer, close: () => Promise<void>): Site {
  const base = server.resolvedUrls?.local[0]
  if (!base) throw new Error('the page server reports no address')
  return { url: (path) => new URL(path, base).toString(), close }
}

/** Builds the pages once into a private folder and serves that build. */
export async function serveBuiltPages(): Promise<Site> {
  const outDir = mkdtempSync(join(tmpdir(), 'vk-pages-'))
  await build({ root: webRoot, logLevel: 'error', build: { outDir, emptyOutDir: true } })
  const server = await preview({ root: webRoot, logLevel: 'error', build: { outDir }, preview: { host: '127.0.0.1', port: 0 } })
  return siteOf(server, async () => {
    await new Promise<void>((done) => server.httpServer.close(() => done()))
    rmSync(outDir, { recursive: true, force: true })
  })
}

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
export function useSiteAndBrowser(serve: () => Promise<Site>): { site: Site; browser: Browser } {
  const handles = {} as { site: Site; browser: Browser }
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
