// Text contrast as WCAG computes it, measured on the page: an element's text (or outline)
// against what lies behind it, composed from its ancestors' backgrounds.
import type { Page } from 'playwright-core'

/** The lowest contrast among the elements `selector` matches (the first only, unless `all`). */
export function contrastIn(page: Page, selector: string, part: 'color' | 'outlineColor' = 'color', all = false): Promise<number> {
  return page.evaluate(
    ([sel, which, every]) => {
      const parse = (text: string) => {
        const p = text.match(/rgba?\(([^)]+)\)/)![1].split(/[\s,/]+/).filter(Boolean).map(Number)
        return [p[0], p[1], p[2], p[3] ?? 1]
      }
      const over = (top: number[], below: number[]) => below.map((v, i) => (i < 3 ? top[i] * top[3] + v * (1 - top[3]) : 1))
      const luminance = (c: number[]) => {
        const [r, g, b] = c.slice(0, 3).map((v) => {
          const s = v / 255
          return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
        })
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
      }
      const contrastOf = (element: HTMLElement) => {
        const layers: number[][] = []
        for (let e: HTMLElement | null = element; e; e = e.parentElement) {
          const bg = parse(getComputedStyle(e).backgroundColor)
          if (bg[3] > 0) layers.push(bg)
          if (bg[3] >= 1) break
        }
        const behind = layers.reverse().reduce((below, top) => over(top, below), [255, 255, 255, 1])
        const front = over(parse(getComputedStyle(element)[which]), behind)
        const [a, b] = [luminance(front), luminance(behind)].sort((x, y) => y - x)
        return (a + 0.05) / (b + 0.05)
      }
      const elements = every ? [...document.querySelectorAll<HTMLElement>(sel)] : [document.querySelector(sel) as HTMLElement]
      if (elements.length === 0) throw new Error(`nothing matches ${sel}`)
      return Math.min(...elements.map(contrastOf))
    },
    [selector, part, all] as const,
  )
}
