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

/** Builds and serves `benchPage` (relative to web/), opens Chromium with a fresh `profile`
 *  folder (its processes' command lines name it); `close` removes it all. */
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
    profile,
    url: new URL(`/${benchPage}`, server.resolvedUrls.local[0]).toString(),
    async close() {
      await browser.close()
      await new Promise((done) => server.httpServer.close(done))
      rmSync(profile, { recursive: true, force: true })
      rmSync(outDir, { recursive: true, force: true })
    },
  }
}

// What a trace of the run records: the page's tasks and what ran inside them, garbage
// collections included.
const TRACE_CATEGORIES = ['toplevel', 'devtools.timeline', 'v8', 'disabled-by-default-v8.gc']
const TASKS = new Set(['RunTask', 'ThreadControllerImpl::RunTask'])
// Trace events that say what a task spent its time on, as the longest task's cause lists them.
const CAUSES = new Set(['MinorGC', 'MajorGC', 'FunctionCall', 'EvaluateScript', 'Layout', 'UpdateLayoutTree', 'Paint', 'Layerize', 'ParseHTML'])

/** Records a trace of the page's main thread while `during` runs; resolves with both results. */
async function traced(cdp, during) {
  const events = []
  const collect = ({ value }) => events.push(...value)
  cdp.on('Tracing.dataCollected', collect)
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done))
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: TRACE_CATEGORIES }, transferMode: 'ReportEvents' })
  const result = await during()
  await cdp.send('Tracing.end')
  await complete
  cdp.off('Tracing.dataCollected', collect)
  return [result, events]
}

/** The page's main-thread tasks in `events` that took longest by the clock and by the CPU, each
 *  with its wall and CPU time and the work inside it that took longest, as "name wall (CPU
 *  cpu)" (a function call also by its name and place). A task far longer than its CPU time
 *  waited for the machine (its thread descheduled or blocked), not on its own work. */
export function longestTasks(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const onMain = events.filter((e) => e.ph === 'X' && main && e.pid === main.pid && e.tid === main.tid)
  const tasks = onMain.filter((e) => TASKS.has(e.name))
  if (tasks.length === 0) return null
  const cpu = (e) => e.tdur ?? e.dur
  const ms = (us) => `${round(us / 1000)} ms`
  const what = (e) => {
    const frame = e.args?.data
    return e.name === 'FunctionCall' && frame ? `${e.name} ${frame.functionName || '(anonymous)'} ${frame.url?.split('/').pop()}:${frame.lineNumber}` : e.name
  }
  const described = (task) => {
    const inside = onMain.filter((e) => CAUSES.has(e.name) && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur)
    const causes = inside.sort((a, b) => b.dur - a.dur).slice(0, 4).map((e) => `${what(e)} ${ms(e.dur)} (CPU ${ms(cpu(e))})`)
    return { ms: task.dur / 1000, cpuMs: cpu(task) / 1000, causes }
  }
  const longestBy = (time) => tasks.reduce((a, b) => (time(b) > time(a) ? b : a))
  return { byClock: described(longestBy((e) => e.dur)), byCpu: described(longestBy(cpu)) }
}

/**
 * One run of a stream page's window.runGridStreamBench after a short warm-up, with where the
 * page's main thread spent the run (script, style, layout), how busy it was, a trace of it for
 * its longest task, and the page's script heap after a full collection before the run and
 * two seconds after it. `query` is added to the page's address (a page may hold its floor
 * too); `symbols` is how many contracts the feed ticks (the page's default when not given).
 */
export async function measureStream(benchPage, viewport, { ratePerSecond, seconds, symbols }, query = '') {
  const { browser, page, url, close } = await openBenchPage(benchPage, viewport)
  try {
    await page.goto(url + query)
    await page.waitForFunction(() => 'runGridStreamBench' in window)
    // A warm-up at the run's rate, so the heap's start already holds the code the run needs.
    await page.evaluate((options) => window.runGridStreamBench({ ...options, seconds: 1 }), { ratePerSecond, symbols })
    // Where the page's main thread spent the run: script, style, layout, and the rest of its tasks.
    const cdp = await browser.newCDPSession(page)
    await cdp.send('Performance.enable')
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    const heapMB = async () => {
      await cdp.send('HeapProfiler.collectGarbage')
      return (await metrics()).JSHeapUsedSize / 2 ** 20
    }
    const heapStartMB = await heapMB()
    const before = await metrics()
    const [result, trace] = await traced(cdp, () => page.evaluate((options) => window.runGridStreamBench(options), { ratePerSecond, seconds, symbols }))
    const after = await metrics()
    await page.waitForTimeout(2_000) // what the run left queued drains before the heap is read
    const heapEndMB = await heapMB()
    const load = loadavg()[0]
    const busy = after.TaskDuration - before.TaskDuration
    const share = (name) => Math.round(((after[name] - before[name]) / busy) * 100)
    return { ...result, heapStartMB, heapEndMB, longest: longestTasks(trace), load, busySeconds: busy, busyPercent: Math.round((busy / result.seconds) * 100), shares: [share('ScriptDuration'), share('RecalcStyleDuration'), share('LayoutDuration')] }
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
  const traced = (task) => `${round(task.ms)} ms (CPU ${round(task.cpuMs)} ms), longest inside: ${task.causes.join(', ') || 'nothing traced'}`
  if (r.longest) {
    console.log(`      in the trace: ${traced(r.longest.byClock)}`)
    console.log(`      most CPU in one task: ${traced(r.longest.byCpu)}`)
  }
  console.log(`    main thread busy         ${r.busyPercent} %: script ${script} %, style ${style} %, layout ${layout} %, other ${100 - script - style - layout} %`)
  console.log(`    post-to-paint lag        median ${round(r.medianLagMs)} ms, p99 ${round(r.p99LagMs)} ms over ${r.delivered} ticks`)
  if (r.staleContracts === undefined) return
  console.log(`    last price shown         ${r.staleContracts === 0 ? 'the last sent for every contract' : `NOT the last sent for ${r.staleContracts} contracts`}`)
  if (r.staleContracts > 0) process.exitCode = 1
}
