// Text contrast as WCAG computes it, measured on the page: an element's text (or outline)
// against what lies behind it, composed from its ancestors' backgrounds.
import type { Page } from 'playwright-core'

interface Measure {
  selector: string
  part: 'color' | 'outlineColor'
  all: boolean
  /** Samples of every animation on the element and its ancestors, from start to end (0: as it stands). */
  samples: number
  /** A class taken off the element first, starting the transitions back to its own look. */
  takeOff: string
}

function measure(page: Page, options: Measure): Promise<number> {
  return page.evaluate(({ selector, part, all, samples, takeOff }) => {
    // rgb()/rgba(), or color(srgb …) with channels from 0 to 1 as a colour mix computes to
    const parse = (text: string) => {
      const [, fn, args] = text.match(/(rgba?|color)\(([^)]+)\)/)!
      const p = args.replace('srgb', '').split(/[\s,/]+/).filter(Boolean).map(Number)
      const scale = fn === 'color' ? 255 : 1
      return [p[0] * scale, p[1] * scale, p[2] * scale, p[3] ?? 1]
    }
    const over = (top: number[], below: number[]) => below.map((v, i) => (i < 3 ? top[i] * top[3] + v * (1 - top[3]) : 1))
    const luminance = (c: number[]) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const s = v / 255
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      })
      return 0.2126 * r + 0.7152 * g + 0.0722 * b
    }
    // An element drawn at part opacity (a disabled button) shows its text and its own
    // background that much fainter.
    const opacityOf = (element: HTMLElement) => {
      let opacity = 1
      for (let e: HTMLElement | null = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity)
      return opacity
    }
    const faded = (colour: number[], element: HTMLElement) => [colour[0], colour[1], colour[2], colour[3] * opacityOf(element)]
    const contrastOf = (element: HTMLElement) => {
      const layers: number[][] = []
      for (let e: HTMLElement | null = element; e; e = e.parentElement) {
        const bg = parse(getComputedStyle(e).backgroundColor)
        if (bg[3] > 0) layers.push(faded(bg, e))
        if (bg[3] >= 1) break
      }
      const behind = layers.reverse().reduce((below, top) => over(top, below), [255, 255, 255, 1])
      const front = over(faded(parse(getComputedStyle(element)[part]), element), behind)
      const [a, b] = [luminance(front), luminance(behind)].sort((x, y) => y - x)
      return (a + 0.05) / (b + 0.05)
    }
    const throughAnimations = (element: HTMLElement) => {
      const moving = document.getAnimations().filter((a) => {
        const target = (a.effect as KeyframeEffect | null)?.target
        return target instanceof Node && target.contains(element)
      })
      if (samples === 0 || moving.length === 0) return contrastOf(element)
      moving.forEach((a) => a.pause())
      const seen: number[] = []
      for (let i = 0; i <= samples; i++) {
        for (const a of moving) a.currentTime = (Number(a.effect!.getComputedTiming().endTime) * i) / samples
        seen.push(contrastOf(element))
      }
      return Math.min(...seen)
    }
    const elements = all ? [...document.querySelectorAll<HTMLElement>(selector)] : [document.querySelector(selector) as HTMLElement]
    if (elements.length === 0 || !elements[0]) throw new Error(`nothing matches ${selector}`)
    if (takeOff) elements.forEach((e) => e.closest(`.${takeOff}`)?.classList.remove(takeOff))
    return Math.min(...elements.map(throughAnimations))
  }, options)
}

/** The lowest contrast among the elements `selector` matches (the first only, unless `all`). */
export function contrastIn(page: Page, selector: string, part: 'color' | 'outlineColor' = 'color', all = false): Promise<number> {
  return measure(page, { selector, part, all, samples: 0, takeOff: '' })
}

/**
 * The lowest text contrast of the element matched by `selector` through the whole of its
 * running animations, or (with `takeOff`) through the transitions that taking that class off
 * it or an ancestor starts.
 */
export function contrastThroughFade(page: Page, selector: string, takeOff = ''): Promise<number> {
  return measure(page, { selector, part: 'color', all: false, samples: 40, takeOff })
}
