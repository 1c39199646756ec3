#!/usr/bin/env node
// Price stream into a grid through the market-data worker, in Debian's Chromium.
// Feeds RATE price updates a second for SECONDS seconds over 2,000 contracts and reports
// frames per second, the longest main-thread task, where the page's main thread spent its
// time (script, style, layout, the rest) and the post-to-paint lag.
//   node bench/web/grid-stream.mjs [--rate 50000] [--seconds 10]
import { createRequire } from 'node:module'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../web')
const fromWeb = createRequire(join(webRoot, 'package.json'))
const load = async (name) => import(pathToFileURL(fromWeb.resolve(name)).href)
const { build, preview } = await load('vite')
const playwright = await load('playwright-core')
const { chromium } = playwright.default ?? playwright

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}
const ratePerSecond = arg('rate', 50_000)
const seconds = arg('seconds', 10)

// A production build, as the desktop program embeds the pages.
const outDir = mkdtempSync(join(tmpdir(), 'vk-bench-pages-'))
const benchPage = 'tests/browser/pages/bench-grid.html'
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
  viewport: { width: 1000, height: 900 },
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ],
})
try {
  const page = browser.pages()[0] ?? (await browser.newPage())
  page.on('pageerror', (error) => console.error('page error:', error.message))
  await page.goto(new URL(`/${benchPage}`, server.resolvedUrls.local[0]).toString())
  await page.waitForFunction(() => 'runGridStreamBench' in window)
  await page.evaluate(() => window.runGridStreamBench({ ratePerSecond: 2_000, seconds: 1 })) // warm-up
  // Where the page's main thread spent the run: script, style, layout, and the rest of its tasks.
  const cdp = await browser.newCDPSession(page)
  await cdp.send('Performance.enable')
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const before = await metrics()
  const result = await page.evaluate((options) => window.runGridStreamBench(options), { ratePerSecond, seconds })
  const after = await metrics()
  const share = (name) => Math.round(((after[name] - before[name]) / (after.TaskDuration - before.TaskDuration)) * 100)
  const round = (n) => Math.round(n * 10) / 10
  console.log(`grid stream: ${result.sent} price updates in ${round(result.seconds)} s over 2000 contracts`)
  console.log(`  frames per second      ${round(result.fps)}   (goal > 50)`)
  console.log(`  longest main-thread task ${result.longestTaskMs ? `${round(result.longestTaskMs)} ms` : 'none over 50 ms'}   (goal <= 50 ms; longest frame gap ${round(result.longestFrameMs)} ms)`)
  console.log(`  main thread busy       ${Math.round(((after.TaskDuration - before.TaskDuration) / result.seconds) * 100)} %: script ${share('ScriptDuration')} %, style ${share('RecalcStyleDuration')} %, layout ${share('LayoutDuration')} %, other (paint, messages) ${100 - share('ScriptDuration') - share('RecalcStyleDuration') - share('LayoutDuration')} %`)
  console.log(`  post-to-paint lag      median ${round(result.medianLagMs)} ms, p99 ${round(result.p99LagMs)} ms over ${result.delivered} delivered ticks   (goal median < 50 ms)`)
} finally {
  await browser.close()
  await new Promise((done) => server.httpServer.close(done))
  rmSync(profile, { recursive: true, force: true })
  rmSync(outDir, { recursive: true, force: true })
}
