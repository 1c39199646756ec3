#!/usr/bin/env node
// The Spreader Builder in Debian's Chromium (production build), each measure beside its
// floor in the same run: the panel over 500 strategy contracts of 4 legs painted, against
// the base grid alone painting the same rows; the dialog on a 12-leg contract painted,
// against a bare dialog holding a 12-row base grid; then, in the open dialog, cells edited
// and leg modes switched with the keyboard, reporting the longest main-thread task.
// Prints the ratios and the load average.
//   node bench/web/spreader.mjs [--runs 15]
import { loadavg } from 'node:os'
import { numberArg, openBenchPage, round } from './benchPage.mjs'

const runs = numberArg('runs', 15)
const { page, url, close } = await openBenchPage('tests/browser/pages/bench-spreader.html', { width: 1400, height: 900 })
try {
  await page.goto(url)
  await page.waitForFunction(() => 'benchSpreader' in window)
  await page.evaluate(() => window.benchSpreader.ready())
  await page.evaluate(() => window.benchSpreader.panel(2)) // warm-up
  const panel = await page.evaluate((n) => window.benchSpreader.panel(n), runs)
  const dialog = await page.evaluate((n) => window.benchSpreader.dialog(n), runs)

  await page.evaluate(() => window.benchSpreader.openDialog())
  const before = (await page.evaluate(() => window.benchSpreader.longTasks())).length
  const cell = (row, col) => page.locator(`.strategy-form__legs .ag-row[row-index="${row}"] .ag-cell[col-id="${col}"]`)
  for (let row = 0; row < 12; row++) {
    await cell(row, 'mode').click()
    await page.locator('[data-role="leg-select-editor"] input').waitFor()
    await page.keyboard.type(row % 2 ? 'Passive' : 'Active')
    await page.keyboard.press('Enter')
    await cell(row, 'lots_multiplier').click()
    await page.keyboard.press('Control+A')
    await page.keyboard.type(String(row + 1.5), { delay: 50 })
    await page.keyboard.press('Enter')
  }
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
  const editing = (await page.evaluate(() => window.benchSpreader.longTasks())).slice(before)

  console.log(`spreader builder: 500 contracts of 4 legs, a 12-leg dialog, load average ${loadavg().map(round).join(' ')}`)
  console.log(`  panel to first paint       ${round(panel.ours)} ms against ${round(panel.floor)} ms base grid alone: ${round(panel.ours / panel.floor)}x (goal <= 1.3x)`)
  console.log(`  12-leg dialog painted      ${round(dialog.ours)} ms against ${round(dialog.floor)} ms bare dialog with a 12-row grid: ${round(dialog.ours / dialog.floor)}x (goal <= 1.3x)`)
  console.log(`  editing cells, mode switch ${editing.length ? `longest main-thread task ${round(Math.max(...editing))} ms (${editing.length} over 50 ms)` : 'no main-thread task over 50 ms'}`)
} finally {
  await close()
}
