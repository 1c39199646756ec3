#!/usr/bin/env node
// The guide reader in Debian's Chromium (production build), each measure beside its floor in
// the same run: the catalogue of every shipped guide plus rendering each, against markdown-it
// with the same options rendering the texts bare; and a search keystroke to the frame that
// shows the filtered list (p50 over 50 keys), against the same keystroke on a bare input over
// a <ul> of the titles. Then the login window's scripts of the program's own build (the entry
// of index.html and what it preloads): their size, and that they carry no guide text.
// Prints the ratios and the load average.
//   node bench/web/guides.mjs [--runs 21] [--keys 50]
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const runs = numberArg('runs', 21)
const keys = numberArg('keys', 50)
const { page, url, close } = await openBenchPage('tests/browser/pages/bench-guides.html', { width: 1200, height: 800 })
let catalogue, search
try {
  await page.goto(url)
  await page.waitForFunction(() => 'benchGuides' in window && window.benchGuides.ready())
  await page.evaluate(() => window.benchGuides.catalogue(3)) // warm-up
  catalogue = await page.evaluate((n) => window.benchGuides.catalogue(n), runs)
  await page.evaluate(() => window.benchGuides.search(10)) // warm-up
  search = await page.evaluate((n) => window.benchGuides.search(n), keys)
} finally {
  await close()
}

// The login window loads index.html of the production build: its entry script and the
// modules it preloads.
const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../web')
const dist = mkdtempSync(join(tmpdir(), 'vk-bench-dist-'))
execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'error'], { cwd: webRoot, stdio: 'inherit' })
const index = readFileSync(join(dist, 'index.html'), 'utf8')
const loginScripts = [...index.matchAll(/(?:src|href)="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1])
const loginBytes = loginScripts.reduce((n, file) => n + readFileSync(join(dist, file)).length, 0)
// Every guide's header names its keywords; no text of the pages' own does.
const GUIDE_MARK = '**Mode Keywords:**'
const carrying = (file) => readFileSync(join(dist, file), 'utf8').includes(GUIDE_MARK)
const carried = loginScripts.filter(carrying)
const guideChunks = readdirSync(join(dist, 'assets')).filter((name) => name.endsWith('.js') && carrying(`assets/${name}`))
rmSync(dist, { recursive: true, force: true })

console.log(`user guides: ${catalogue.guides} shipped guides, load average ${loadavg().map(round).join(' ')}`)
console.log(`  catalogue + render each    ${round(catalogue.ours)} ms against ${round(catalogue.floor)} ms bare markdown-it: ${round(catalogue.ours / catalogue.floor)}x (goal <= 1.5x)`)
console.log(`  search keystroke to frame  p50 ${round(search.ours.frame)} ms against ${round(search.floor.frame)} ms bare input and list: ${round(search.ours.frame / search.floor.frame)}x over ${search.keys} keys (goal <= 1.5x)`)
console.log(`    of which the work        p50 ${round(search.ours.work)} ms against ${round(search.floor.work)} ms`)
console.log(`  login window scripts       ${loginScripts.join(', ')}: ${loginBytes} bytes, ${carried.length ? `guide text in ${carried.join(', ')}` : 'no guide text'}; the guides are in ${guideChunks.join(', ')}`)
