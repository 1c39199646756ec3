// Moving through a page as a keyboard-only user does.
import type { Page } from 'playwright-core'
import { expect } from 'vitest'

/**
 * Presses Tab (at most `presses` times) until the focus is inside `selector`, or on the
 * button `label` of the dialog titled `dialog`.
 */
export async function tabTo(page: Page, selector: string, button?: { dialog: string; label: string }, presses = 40): Promise<void> {
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab')
    const reached = await page.evaluate(
      ([s, b]) => {
        const focused = document.activeElement
        if (!b) return !!focused?.closest(s as string)
        const { dialog, label } = b as { dialog: string; label: string }
        const title = focused?.closest('.n-dialog')?.querySelector('.n-dialog__title')?.textContent ?? ''
        return title.includes(dialog) && focused?.textContent?.trim() === label
      },
      [selector, button] as const,
    )
    if (reached) return
  }
  throw new Error(`Tab never reached ${button ? button.label : selector}`)
}

/** Presses Shift+Tab until the focus is inside `selector`. */
export async function tabBackTo(page: Page, selector: string): Promise<void> {
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Shift+Tab')
    if (await page.evaluate((s) => !!document.activeElement?.closest(s), selector)) return
  }
  throw new Error(`Shift+Tab never reached ${selector}`)
}

/** The label of the instrument picker's node under the keyboard, or null. */
export const pendingPickerLabel = (page: Page) =>
  page.evaluate(() => document.querySelector('.instrument-tree-select__menu .n-tree-node--pending')?.textContent?.trim() ?? null)

/** Moves the open instrument picker's keyboard focus down to the node labelled `label`. */
export async function arrowToPickerNode(page: Page, label: string): Promise<void> {
  for (let i = 0; i < 60; i++) {
    if ((await pendingPickerLabel(page)) === label) return
    await page.keyboard.press('ArrowDown')
  }
  throw new Error(`ArrowDown never reached ${label}; at ${await pendingPickerLabel(page)}`)
}

/** Picks the product's contracts of `dates` in the focused picker, each confirmed with Enter. */
export async function pickContracts(page: Page, name: string, dates: string[]): Promise<void> {
  await page.keyboard.press('ArrowDown')
  await page.locator('.instrument-tree-select__menu').waitFor()
  await page.keyboard.type(name)
  await arrowToPickerNode(page, name)
  await page.keyboard.press('ArrowRight')
  await expect.poll(() => page.locator('.instrument-tree-select__menu .n-tree-node', { hasText: dates[0] }).count()).toBeGreaterThan(0)
  for (const date of dates) {
    await arrowToPickerNode(page, date)
    await page.keyboard.press('Enter')
  }
  await page.keyboard.press('Escape')
  await page.locator('.instrument-tree-select__menu').waitFor({ state: 'hidden' })
}

const pendingNode = (page: Page) => page.evaluate(() => document.querySelector('.n-tree-node--pending')?.textContent?.trim() ?? null)

/** Opens the focused tree picker and picks `path` (labels from the top), expanding with the right arrow. */
export async function pickInTree(page: Page, path: string[]): Promise<void> {
  await page.keyboard.press('ArrowDown')
  await page.locator('.n-tree-select-menu').waitFor()
  for (const [i, label] of path.entries()) {
    for (let step = 0; (await pendingNode(page)) !== label; step++) {
      if (step > 40) throw new Error(`never reached ${label}; at ${await pendingNode(page)}`)
      await page.keyboard.press('ArrowDown')
    }
    await page.keyboard.press(i < path.length - 1 ? 'ArrowRight' : 'Enter')
    if (i < path.length - 1) await expect.poll(() => page.locator('.n-tree-node', { hasText: path[i + 1] }).count()).toBeGreaterThan(0)
  }
}
