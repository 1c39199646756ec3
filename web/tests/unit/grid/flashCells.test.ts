import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ICellRendererParams } from 'ag-grid-community'
import { FlashCell, type FlashCellParams } from '@/components/grid/FlashCell'
import {
  MAX_FLASH_CACHE_ENTRIES,
  applyFlashToElement,
  computeFlashDirection,
  formatFlashValue,
  getFlashCacheSize,
  holdFlash,
  resetFlashCache,
} from '@/components/grid/flashCells'

beforeEach(resetFlashCache)

describe('flash direction', () => {
  it('a cell showing 10, 12, 12, 11 flashes nothing, up, neutral, down', () => {
    expect([10, 12, 12, 11].map((v) => computeFlashDirection('r1:price', v))).toEqual([null, 'up', 'neutral', 'down'])
  })

  it('a word is neutral and leaves the remembered number alone', () => {
    computeFlashDirection('k', 5)
    expect(computeFlashDirection('k', 'halted')).toBe('neutral')
    expect(computeFlashDirection('k', 6)).toBe('up')
  })

  it('reads numeric texts as numbers and an absent value as 0', () => {
    computeFlashDirection('k', '1.5')
    expect(computeFlashDirection('k', '1.25')).toBe('down')
    expect(computeFlashDirection('k', undefined)).toBe('down')
    expect(computeFlashDirection('k', 0)).toBe('neutral')
  })

  it('keys are independent', () => {
    computeFlashDirection('a', 1)
    expect(computeFlashDirection('b', 0)).toBeNull()
  })
})

describe('cache bound', () => {
  it('after 5,001 distinct cells the first is forgotten, the others remembered', () => {
    for (let i = 0; i <= MAX_FLASH_CACHE_ENTRIES; i++) computeFlashDirection(`cell${i}`, i)
    expect(getFlashCacheSize()).toBe(MAX_FLASH_CACHE_ENTRIES)
    expect(computeFlashDirection('cell0', 1)).toBeNull()
    expect(computeFlashDirection('cell2', 1)).toBe('down')
  })

  it('forgets the least recently updated cell, not the first inserted', () => {
    computeFlashDirection('old-but-busy', 1)
    for (let i = 1; i < MAX_FLASH_CACHE_ENTRIES; i++) computeFlashDirection(`cell${i}`, i)
    computeFlashDirection('old-but-busy', 2) // refreshed: now the newest
    computeFlashDirection('one-more', 0)
    expect(computeFlashDirection('old-but-busy', 3)).toBe('up')
    expect(computeFlashDirection('cell1', 9)).toBeNull()
  })
})

describe('flashing elements', () => {
  it('puts the class of the direction on the element, replacing the other one', () => {
    const el = document.createElement('span')
    expect(applyFlashToElement({ key: 'x', element: el, value: 1 })).toEqual({ formatted: '1', direction: null })
    expect(el.className).toBe('')
    applyFlashToElement({ key: 'x', element: el, value: 2 })
    expect(el.className).toBe('flash-up')
    applyFlashToElement({ key: 'x', element: el, value: 2 })
    expect(el.className).toBe('flash-up') // neutral changes nothing
    applyFlashToElement({ key: 'x', element: el, value: 1, upClass: 'u', downClass: 'd' })
    expect(el.classList.contains('d')).toBe(true)
  })

  it('a flash that turns keeps only the newer class', () => {
    const el = document.createElement('span')
    for (const v of [1, 2, 3, 0]) applyFlashToElement({ key: 'z', element: el, value: v })
    expect(el.className).toBe('flash-down')
  })
})

describe('flash animation', () => {
  // jsdom has no Web Animations: a stand-in records what the element was asked to play.
  function animatedElement() {
    const el = document.createElement('span')
    const played: { keyframes: Keyframe[]; duration: unknown; animation: { currentTime: number; playState: string; cancel(): void } }[] = []
    el.animate = vi.fn((keyframes: Keyframe[], duration: unknown) => {
      const animation = {
        currentTime: 0,
        playState: 'running',
        play() {
          animation.playState = 'running'
        },
        cancel() {
          animation.playState = 'idle'
        },
      }
      played.push({ keyframes, duration, animation })
      return animation as unknown as Animation
    }) as unknown as HTMLElement['animate']
    return { el, played }
  }
  const flash = (el: HTMLElement, value: number) => applyFlashToElement({ key: 'cell', element: el, value })

  it('a rise plays the two second green flash; a further rise rewinds it rather than starting another', () => {
    const { el, played } = animatedElement()
    flash(el, 1)
    expect(played).toHaveLength(0) // the first value has nothing to compare with
    flash(el, 2)
    expect(played).toHaveLength(1)
    expect(played[0].duration).toBe(2000)
    expect(played[0].keyframes[0]).toMatchObject({ backgroundColor: 'var(--flash-up-start)', color: 'var(--flash-up-text)' })
    played[0].animation.currentTime = 1500
    flash(el, 3)
    expect(played).toHaveLength(1)
    expect(played[0].animation.currentTime).toBe(0)
    expect(el.className).toBe('flash-up')
  })

  it('a fall ends the green flash and plays the red one; a rise then replays the green one from its start', () => {
    const { el, played } = animatedElement()
    for (const v of [1, 2, 1]) flash(el, v)
    expect(played.map((p) => p.animation.playState)).toEqual(['idle', 'running'])
    expect(played[1].keyframes[0]).toMatchObject({ backgroundColor: 'var(--flash-down-start)', color: 'var(--flash-down-text)' })
    expect(el.className).toBe('flash-down')
    played[0].animation.currentTime = 800
    flash(el, 5)
    expect(played.map((p) => p.animation.playState)).toEqual(['running', 'idle'])
    expect(played[0].animation.currentTime).toBe(0)
    expect(el.className).toBe('flash-up')
  })

  it('an unchanged value leaves the running flash alone', () => {
    const { el, played } = animatedElement()
    for (const v of [1, 2]) flash(el, v)
    played[0].animation.currentTime = 700
    flash(el, 2)
    expect(played).toHaveLength(1)
    expect(played[0].animation.currentTime).toBe(700)
  })

  it('a flash cancelled from elsewhere plays again from its start', () => {
    const { el, played } = animatedElement()
    for (const v of [1, 2]) flash(el, v)
    played[0].animation.cancel()
    played[0].animation.currentTime = 900
    flash(el, 3)
    expect(played).toHaveLength(1)
    expect(played[0].animation).toMatchObject({ playState: 'running', currentTime: 0 })
  })
})

describe('flash values', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    ['', ''],
    [1.23456789, '1.23456789'],
    ['12.50', '12.50'],
    [0, '0'],
  ])('formats %s as "%s"', (raw, text) => {
    expect(formatFlashValue(raw)).toBe(text)
  })
})

describe('held flashes', () => {
  it('hold the direction\'s class while changes keep coming, turn with the direction, and end one length after the last change', () => {
    vi.useFakeTimers()
    try {
      const el = document.createElement('span')
      holdFlash(el, 'up', 1000)
      expect(el.className).toBe('flash-held-up')
      vi.advanceTimersByTime(800)
      holdFlash(el, 'neutral', 1000) // no move: the flash runs on unchanged
      holdFlash(el, 'up', 1000)
      vi.advanceTimersByTime(800)
      expect(el.className).toBe('flash-held-up')
      holdFlash(el, 'down', 1000)
      expect(el.className).toBe('flash-held-down')
      vi.advanceTimersByTime(1100)
      expect(el.className).toBe('')
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('flash cells of a grid', () => {
  // The cell as the grid hands it over: its grid cell, its column and row, its value.
  const cellParams = (eGridCell: HTMLElement, value: number, held: boolean) =>
    ({ eGridCell, value, data: { id: 'r1' }, colDef: { field: 'lastPrice' }, held }) as unknown as ICellRendererParams & FlashCellParams

  it.each([
    ['held', true, ['flash-fades', 'flash-held-up'], ['flash-fades', 'flash-held-down'], 0],
    ['animated', false, ['grid-flash-up'], ['grid-flash-down'], 2],
  ])('a %s cell shows each new value and flashes its grid cell by the move', (_, held, up, down, animations) => {
    vi.useFakeTimers()
    try {
      const gridCell = document.createElement('div')
      gridCell.animate = vi.fn(() => ({ currentTime: 0, playState: 'running', play() {}, cancel() {} }) as unknown as Animation)
      const cell = new FlashCell()
      cell.init(cellParams(gridCell, 10, held))
      expect([...gridCell.classList]).toEqual(held ? ['flash-fades'] : [])
      cell.refresh(cellParams(gridCell, 12, held))
      expect(cell.getGui().textContent).toBe('12')
      expect([...gridCell.classList]).toEqual(up)
      cell.refresh(cellParams(gridCell, 11, held))
      expect([...gridCell.classList]).toEqual(down)
      expect(gridCell.animate).toHaveBeenCalledTimes(animations)
      if (held) {
        vi.advanceTimersByTime(2100) // the flash ends a flash's length after the last move; the style sheet fades it
        expect([...gridCell.classList]).toEqual(['flash-fades'])
      }
    } finally {
      vi.useRealTimers()
    }
  })
})
