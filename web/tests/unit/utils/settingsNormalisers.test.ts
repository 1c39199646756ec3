import { describe, expect, it } from 'vitest'
import {
  DEMO_DEFAULT_ENDPOINT,
  normaliseEndpointList,
  normaliseNetwork,
  normalisePort,
  normaliseSwitch,
  normaliseUiDensity,
  normaliseUiScale,
} from '@/utils/settingsNormalisers'

describe('settings normalisers', () => {
  it.each([
    [200, 120],
    [79.4, 80],
    [104.5, 105],
    [Number.POSITIVE_INFINITY, 100],
    ['110', 100],
    [undefined, 100],
  ])('ui scale %j reads as %s', (value, expected) => expect(normaliseUiScale(value)).toBe(expected))

  it.each([
    [' Compact ', 'compact'],
    ['SPACIOUS', 'spacious'],
    ['dense', 'comfortable'],
    [3, 'comfortable'],
  ])('ui density %j reads as %s', (value, expected) => expect(normaliseUiDensity(value)).toBe(expected))

  it.each([
    [70000, 65535],
    [-5, 0],
    [8080.6, 8081],
    ['80', 0],
    [Number.NaN, 0],
  ])('port %j reads as %s', (value, expected) => expect(normalisePort(value)).toBe(expected))

  it('a switch is on unless it is false', () => {
    expect([false, true, 'false', 0, undefined].map(normaliseSwitch)).toEqual([false, true, true, true, true])
  })

  it('an empty or missing endpoint list falls back by environment; entries are cleaned one by one', () => {
    expect(normaliseEndpointList('demo', [])).toEqual([DEMO_DEFAULT_ENDPOINT])
    expect(normaliseEndpointList('production', 'x')).toEqual([{ ip: '', port: 0 }])
    expect(normaliseEndpointList('production', [{ ip: 'h', port: 70000 }, null, { ip: 5 }])).toEqual([
      { ip: 'h', port: 65535 },
      { ip: '', port: 0 },
      { ip: '', port: 0 },
    ])
  })

  it('a network holds both environments whatever was given', () => {
    expect(normaliseNetwork({ demo: { trade: [{ ip: 'd', port: 1 }] } })).toEqual({
      production: { trade: [{ ip: '', port: 0 }], marketData: [{ ip: '', port: 0 }] },
      demo: { trade: [{ ip: 'd', port: 1 }], marketData: [DEMO_DEFAULT_ENDPOINT] },
    })
  })
})
