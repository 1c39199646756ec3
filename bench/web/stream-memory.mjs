#!/usr/bin/env node
// The page's memory while it streams, in Debian's Chromium: the real watchlist panel with a
// row for each of 2,000 contracts takes RATE price updates a second for MINUTES minutes, as
// the desktop program's events (bench-watchlist.html). Every half minute the page's script
// heap after a full collection and the page process's resident memory are read; heap
// snapshots after the first minute and at the end are compared by constructor, naming what
// grew. Goal: after the whole run, the page process within 1.2x its memory after the first
// minute.
//   node bench/web/stream-memory.mjs [--rate 5000] [--minutes 10]
import { readdirSync, readFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const ratePerSecond = numberArg('rate', 5_000)
const minutes = numberArg('minutes', 10)
const SAMPLE_SECONDS = 30
const GOAL_RATIO = 1.2

/** The resident memory, in MiB, of the page's process: the largest renderer started with
 *  `profile` (the others hold blank pages). */
function rendererMiB(profile) {
  let kib = 0
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8')
      if (!command.includes('--type=renderer') || !command.includes(profile)) continue
      kib = Math.max(kib, Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0))
    } catch {
      // a process that ended meanwhile
    }
  }
  return kib / 1024
}

/** Self sizes and counts by constructor in a heap snapshot. */
async function snapshotByConstructor(cdp) {
  const chunks = []
  const collect = ({ chunk }) => chunks.push(chunk)
  cdp.on('HeapProfiler.addHeapSnapshotChunk', collect)
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false })
  cdp.off('HeapProfiler.addHeapSnapshotChunk', collect)
  const { snapshot, nodes, strings } = JSON.parse(chunks.join(''))
  const fields = snapshot.meta.node_fields
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f))
  const types = snapshot.meta.node_types[0]
  const by = new Map()
  for (let i = 0; i < nodes.length; i += fields.length) {
    const type = types[nodes[i + typeAt]]
    const name = type === 'object' || type === 'closure' ? strings[nodes[i + nameAt]] : `(${type})`
    const entry = by.get(name) ?? { count: 0, bytes: 0 }
    entry.count++
    entry.bytes += nodes[i + sizeAt]
    by.set(name, entry)
  }
  return by
}

function grown(before, after) {
  return [...after]
    .map(([name, { count, bytes }]) => ({ name, count: count - (before.get(name)?.count ?? 0), bytes: bytes - (before.get(name)?.bytes ?? 0) }))
    .filter((g) => g.bytes > 0)
    .sort((a, b) => b.bytes - a.bytes)
    .slice(0, 8)
}

const { browser, page, profile, url, close } = await openBenchPage('tests/browser/pages/bench-watchlist.html', { width: 1000, height: 900 })
try {
  await page.goto(url)
  await page.waitForFunction(() => 'runGridStreamBench' in window)
  const cdp = await browser.newCDPSession(page)
  await cdp.send('Performance.enable')
  const heapMiB = async () => {
    await cdp.send('HeapProfiler.collectGarbage')
    const { metrics } = await cdp.send('Performance.getMetrics')
    return metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20
  }
  const samples = []
  let firstMinute = null
  for (let elapsed = 0; elapsed < minutes * 60; elapsed += SAMPLE_SECONDS) {
    await page.evaluate((options) => window.runGridStreamBench(options), { ratePerSecond, seconds: SAMPLE_SECONDS })
    const sample = { minutes: (elapsed + SAMPLE_SECONDS) / 60, heap: await heapMiB(), process: rendererMiB(profile), load: loadavg()[0] }
    samples.push(sample)
    console.log(`  ${round(sample.minutes)} min: script heap ${round(sample.heap)} MiB, page process ${round(sample.process)} MiB (load ${round(sample.load)})`)
    if (sample.minutes === 1) firstMinute = { ...sample, objects: await snapshotByConstructor(cdp) }
  }
  const last = samples.at(-1)
  const end = await snapshotByConstructor(cdp)
  const ratio = last.process / firstMinute.process
  console.log(`stream memory: ${ratePerSecond} updates/s over 2000 rows for ${minutes} min, load average ${loadavg().map(round).join(' ')}`)
  console.log(`  page process after 1 min ${round(firstMinute.process)} MiB, at the end ${round(last.process)} MiB: ${round(ratio * 100) / 100}x   (goal <= ${GOAL_RATIO}x)`)
  console.log(`  script heap after 1 min ${round(firstMinute.heap)} MiB, at the end ${round(last.heap)} MiB`)
  console.log('  grown most since the first minute (script heap, by constructor):')
  for (const g of grown(firstMinute.objects, end)) console.log(`    ${g.name}: ${g.count >= 0 ? '+' : ''}${g.count} objects, +${round(g.bytes / 2 ** 20)} MiB`)
  if (ratio > GOAL_RATIO) process.exitCode = 1
} finally {
  await close()
}
