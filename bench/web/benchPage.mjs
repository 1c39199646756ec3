// What every page benchmark shares: the web folder's own Vite and playwright-core, a
// production build of one benchmark page (as the desktop program embeds the pages), served
// on loopback and opened in Debian's Chromium with a fresh profile.
import { createRequire } from 'node:module'
import { mkdtempSync, rmSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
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

/**
 * One run of a stream page's window.runGridStreamBench after a short warm-up, with where the
 * page's main thread spent the run (script, style, layout) and how busy it was. `query` is
 * added to the page's address (a page may hold its floor too).
 */
export async function measureStream(benchPage, viewport, { ratePerSecond, seconds }, query = '') {
  const { browser, page, url, close } = await openBenchPage(benchPage, viewport)
  try {
    await page.goto(url + query)
    await page.waitForFunction(() => 'runGridStreamBench' in window)
    await page.evaluate(() => window.runGridStreamBench({ ratePerSecond: 2_000, seconds: 1 })) // warm-up
    // Where the page's main thread spent the run: script, style, layout, and the rest of its tasks.
    const cdp = await browser.newCDPSession(page)
    await cdp.send('Performance.enable')
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    const before = await metrics()
    const result = await page.evaluate((options) => window.runGridStreamBench(options), { ratePerSecond, seconds })
    const after = await metrics()
    const load = loadavg()[0]
    const busy = after.TaskDuration - before.TaskDuration
    const share = (name) => Math.round(((after[name] - before[name]) / busy) * 100)
    return { ...result, load, busySeconds: busy, busyPercent: Math.round((busy / result.seconds) * 100), shares: [share('ScriptDuration'), share('RecalcStyleDuration'), share('LayoutDuration')] }
  } finally {
    await close()
  }
}

/** Prints one stream run as the stream benchmarks show it. */
export function reportStream(name, r) {
  const [script, style, layout] = r.shares
  console.log(`  ${name}: ${r.sent} updates in ${round(r.seconds)} s, load average ${round(r.load)} at its end`)
  console.log(`    frames per second        ${round(r.fps)}`)
  console.log(`    longest main-thread task ${r.longestTaskMs ? `${round(r.longestTaskMs)} ms` : 'none over 50 ms'} (longest frame gap ${round(r.longestFrameMs)} ms)`)
  console.log(`    main thread busy         ${r.busyPercent} %: script ${script} %, style ${style} %, layout ${layout} %, other ${100 - script - style - layout} %`)
  console.log(`    post-to-paint lag        median ${round(r.medianLagMs)} ms, p99 ${round(r.p99LagMs)} ms over ${r.delivered} ticks`)
  if (r.staleContracts === undefined) return
  console.log(`    last price shown         ${r.staleContracts === 0 ? 'the last sent for every contract' : `NOT the last sent for ${r.staleContracts} contracts`}`)
  if (r.staleContracts > 0) process.exitCode = 1
}
