// The volatility-surface panel's model: the store's merge, the family it subscribes, the
// ranges that follow the data, the table and the grid the 3-D chart draws.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { MarketDataSourceIdDto, MarketDataSurfaceSubItemDto } from '@/api/types'
import { useIvSurfaceStore, type SurfacePoint } from '@/panels/ivSurfaceStore'
import {
  availableRanges,
  fitFilter,
  followingFilter,
  formatAge,
  formatIvPercent,
  formatStrike,
  formatUtcDate,
  pushRecent,
  smoothCells,
  surfaceGrid,
  surfaceItem,
  surfacePlot,
  surfaceRows,
} from '@/components/options/ivSurfaceView'
import { createSurfaceSubscription, type SurfacePort } from '@/components/options/useIvSurfaceSubscription'
import { compileSizeExpression } from '@/components/charts/sizeExpression'
import { framePacer } from '@/components/charts/useChart'
import { withFormulaReader, COMPILED_CALL } from '../../../scripts/compositorExpressions'

const DAY = 86_400_000
const E1 = Date.UTC(2025, 2, 21)
const E2 = E1 + 30 * DAY
const point = (expiry: number, strike: number, iv: number, last = 1000): SurfacePoint => ({
  expiry_epoch_ms: expiry,
  strike,
  iv,
  source: 'Direct',
  bid_ask_width: null,
  last_update_ms: last,
  warning_flags: 0,
})

beforeEach(() => setActivePinia(createPinia()))

describe('the surface store', () => {
  it('the same expiry and strike twice leave one point with the later values; other keys are apart', () => {
    const store = useIvSurfaceStore()
    store.upsert({ product_kind_key: 'KMX\\ko\\call', points: [point(E1, 100, 0.2), point(E1, 105, 0.3)] })
    const first = store.surfaces
    store.upsert({ product_kind_key: 'KMX\\ko\\call', points: [point(E1, 100, 0.25, 2000)] })
    store.upsert({ product_kind_key: 'KMX\\ko\\put', points: [point(E1, 100, 0.4)] })
    expect(store.surfaces['KMX\\ko\\call'].points.map((p) => [p.strike, p.iv, p.last_update_ms])).toEqual([
      [100, 0.25, 2000],
      [105, 0.3, 1000],
    ])
    expect(store.surfaces['KMX\\ko\\put'].points).toHaveLength(1)
    // replaced whole, so a screen observes the surface, never each point
    expect(store.surfaces).not.toBe(first)
  })
})

describe('families and recents', () => {
  it.each([
    ['KMX\\ko\\call', { exchange: 'KMX', product: 'ko', optionKind: 'call' }],
    ['KMX\\ko\\put', { exchange: 'KMX', product: 'ko', optionKind: 'put' }],
    ['KMX\\ko', null],
    ['KMX\\ko\\future', null],
    [null, null],
  ])('%s subscribes %j', (key, item) => {
    expect(surfaceItem(key)).toEqual(item)
  })

  it('keeps at most three distinct keys, the latest first', () => {
    let recent: string[] = []
    for (const key of ['a', 'b', 'a', 'c', 'd']) recent = pushRecent(recent, key)
    expect(recent).toEqual(['d', 'c', 'a'])
  })
})

describe('range filters', () => {
  it('a following range takes the whole available range as it changes', () => {
    let filter = fitFilter(followingFilter(), [90, 110])
    expect(filter).toEqual({ following: true, range: [90, 110] })
    filter = fitFilter(filter, [80, 130])
    expect(filter).toEqual({ following: true, range: [80, 130] })
  })

  it('a moved range keeps its choice when points arrive beyond it, and narrows to fit a smaller range', () => {
    const moved = { following: false, range: [95, 105] as [number, number] }
    expect(fitFilter(moved, [80, 130])).toEqual(moved)
    expect(fitFilter(moved, [100, 130])).toEqual({ following: false, range: [100, 105] })
    expect(fitFilter(moved, null)).toEqual(moved)
  })

  it('the available ranges are the extremes of the points', () => {
    expect(availableRanges([point(E2, 90, 0.2), point(E1, 120, 0.3)])).toEqual({ strike: [90, 120], expiry: [E1, E2] })
    expect(availableRanges([])).toBeNull()
  })
})

describe('the table', () => {
  it('keeps points inside both ranges, bounds included, by expiry then strike', () => {
    const points = [point(E2, 100, 0.2), point(E1, 110, 0.2), point(E1, 90, 0.2), point(E1, 100, 0.2), point(E2 + DAY, 100, 0.2)]
    const rows = surfaceRows(points, [90, 100], [E1, E2])
    expect(rows.map((r) => r.id)).toEqual([`${E1}-90`, `${E1}-100`, `${E2}-100`])
  })

  it.each([
    [() => formatUtcDate(Date.UTC(2025, 2, 21, 23, 59)), '2025-03-21'],
    [() => formatStrike(100), '100.0000'],
    [() => formatStrike(99.12345), '99.1235'],
    [() => formatIvPercent(0.25314), '25.31%'],
    [() => formatIvPercent(12), '1200.00%'],
    [() => formatAge(1000, 1250), '250 ms'],
    [() => formatAge(2000, 1250), '0 ms'],
  ])('%s reads %s', (format, text) => {
    expect(format()).toBe(text)
  })
})

describe('the chart grid', () => {
  it('an iv of 12 is a gap, expiry 0 leaves the axes, other kept cells carry their iv', () => {
    const grid = surfaceGrid([point(E1, 100, 0.2), point(E1, 105, 12), point(E2, 100, 0.3), point(0, 100, 0.5), point(E2, 105, Number.NaN), point(E2, 110, 0)])
    expect(grid.expiries).toEqual([E1, E2])
    expect(grid.strikes).toEqual([100, 105])
    expect(grid.values).toEqual([
      [0.2, null],
      [0.3, null],
    ])
  })

  it('smooths inner cells 0.7 / 0.3 towards the mean of their valued neighbours, reading the raw grid', () => {
    const cells = [
      [0.1, 0.2, 0.3],
      [0.2, 0.5, null],
      [0.3, 0.4, 0.5],
    ]
    const smoothed = smoothCells(cells)
    expect(smoothed[1][1]).toBeCloseTo(0.7 * 0.5 + 0.3 * ((0.2 + 0.4 + 0.2) / 3), 12)
    expect(smoothed[0]).toEqual(cells[0])
    expect(smoothed[1][0]).toBe(0.2)
    expect(smoothed[1][2]).toBeNull()
    expect(smoothCells([[0.1, 0.1, 0.1], [0.1, 0.4, 0.1], [0.1, 0.1, 0.1]])[1][1]).toBeCloseTo(0.31, 12)
  })

  it.each([
    ['a grid of two expiries and strikes is a surface', [point(E1, 100, 0.2), point(E1, 105, 0.3), point(E2, 100, 0.25)], 'surface', undefined],
    ['one expiry is a joined line of markers', [point(E1, 100, 0.2), point(E1, 105, 0.3), point(E1, 110, 0.4)], 'markers', true],
    ['one strike is a joined line of markers', [point(E1, 100, 0.2), point(E2, 100, 0.3)], 'markers', true],
    ['one valued cell in a grid is loose markers', [point(E1, 100, 0.2), point(E2, 105, 12)], 'markers', false],
    ['no points is nothing', [], 'empty', undefined],
  ])('%s', (_name, points, kind, joined) => {
    const plot = surfacePlot(points)
    expect(plot.kind).toBe(kind)
    if (plot.kind === 'markers') expect(plot.joined).toBe(joined)
  })
})

describe('the surface subscription', () => {
  const source: MarketDataSourceIdDto = { kind: 'window', source: 'main', primaryId: 'dash', subId: 'surface-1' }
  function recorded(failing: string[] = []) {
    const calls: string[] = []
    const port: SurfacePort = {
      subscribeItems: vi.fn(async (_s, items) => {
        calls.push(`subscribe ${items.map((i: MarketDataSurfaceSubItemDto) => i.product + ':' + i.optionKind)}`)
        if (failing.includes('subscribe')) throw new Error('refused')
        return 'ok'
      }),
      unsubscribeItems: vi.fn(async (_s, items) => {
        calls.push(`unsubscribe ${items.map((i: MarketDataSurfaceSubItemDto) => i.product + ':' + i.optionKind)}`)
        return 'ok'
      }),
      setVisibility: vi.fn(async (_s, visible) => calls.push(`visible ${visible}`)),
    }
    return { calls, port }
  }

  it('hiding releases the key and reports invisible once; showing subscribes the same key again', async () => {
    const { calls, port } = recorded()
    const state = { key: 'KMX\\ko\\call' as string | null, visible: true }
    const sub = createSurfaceSubscription(() => ({ source, ...state }), port)
    await sub.setVisibility(source, true, true)
    await sub.setVisibility(source, true)
    state.visible = false
    await sub.setVisibility(source, false)
    state.visible = true
    await sub.setVisibility(source, true)
    state.key = 'KMX\\ko\\put'
    await sub.sync()
    expect(calls).toEqual(['visible true', 'subscribe ko:call', 'visible false', 'unsubscribe ko:call', 'visible true', 'subscribe ko:call', 'unsubscribe ko:call', 'subscribe ko:put'])
  })

  it('a refused subscription is written to the console and changes nothing else', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const { calls, port } = recorded(['subscribe'])
    const sub = createSurfaceSubscription(() => ({ source, key: 'KMX\\ko\\call', visible: true }), port)
    await sub.sync()
    expect(warn).toHaveBeenCalledWith('[IvSurfacePanel] subscribe failed', expect.any(Error))
    expect(sub.subscribed()).toBe('KMX\\ko\\call')
    expect(calls).toEqual(['subscribe ko:call'])
  })
})

describe('the 3-D kit size formulas, read without compiling script', () => {
  it.each([
    ['width * 1.0 / 16', 1600, 800, 2, 100],
    ['height * dpr / 4', 1600, 800, 2, 400],
    ['[width * dpr / 2, height * dpr / 2]', 100, 50, 2, [100, 50]],
    [' [width * 1.0 / 2, height / 2] ', 100, 50, 1, [50, 25]],
    ['(width - 10) * -2', 20, 0, 1, -20],
    ['height', 3, 4, 1, 4],
  ])('%s of %s × %s at %s is %j', (text, width, height, dpr, value) => {
    expect(compileSizeExpression(text)(width, height, dpr)).toEqual(value)
  })

  it.each(['alert(1)', 'width; height', 'window.top', '[width, [height]]'.replace('[height]', 'height)'), 'width *', ''])('refuses %j', (text) => {
    expect(() => compileSizeExpression(text)(1, 1, 1)).toThrow('Invalid expression.')
  })

  it('the build hands the compositor formulas to the reader and fails loudly when the kit changes', () => {
    const source = `var func = ${COMPILED_CALL};`
    const built = withFormulaReader(source)
    expect(built).not.toContain('new Function')
    expect(built).toContain('__vkSizeExpression(exprRes[1])')
    expect(() => withFormulaReader('var func = other();')).toThrow()
  })
})

describe('chart redraws', () => {
  it('however often a redraw is asked for before a frame, it runs once; a later ask runs again', async () => {
    let runs = 0
    const pacer = framePacer(() => runs++)
    for (let i = 0; i < 5; i++) pacer.request()
    await vi.waitFor(() => expect(runs).toBe(1))
    pacer.request()
    await vi.waitFor(() => expect(runs).toBe(2))
    pacer.request()
    pacer.cancel()
    await new Promise((done) => setTimeout(done, 300))
    expect(runs).toBe(2)
  })
})
