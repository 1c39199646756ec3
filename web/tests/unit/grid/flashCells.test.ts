import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  MAX_FLASH_CACHE_ENTRIES,
  applyFlashToElement,
  computeFlashDirection,
  formatFlashValue,
  getFlashCacheSize,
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

  it('restarts a running flash of the same direction: the class goes, then comes back a frame later', async () => {
    const el = document.createElement('span')
    document.body.append(el)
    for (const v of [1, 2, 3]) applyFlashToElement({ key: 'y', element: el, value: v })
    expect(el.className).toBe('')
    await vi.waitFor(() => expect(el.className).toBe('flash-up'))
  })

  it('a flash that turns before the restart lands keeps only the newer class', async () => {
    const el = document.createElement('span')
    for (const v of [1, 2, 3, 0]) applyFlashToElement({ key: 'z', element: el, value: v })
    await new Promise((r) => setTimeout(r, 50))
    expect(el.className).toBe('flash-down')
  })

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
