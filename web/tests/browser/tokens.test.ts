import { expect, it } from 'vitest'
import { useTestPage } from './testPage'

const testPage = useTestPage('/tests/browser/pages/tokens.html', 'tokenPx', { width: 1000, height: 600 })

it.each([
  ['--app-control-height-medium', 120, 'spacious', 36],
  ['--app-space-sm', 120, 'spacious', 8.8],
  ['--app-font-size-md', 95, 'compact', 11.4],
  ['--app-radius-lg', 80, 'compact', 8],
  // the docking header: the larger of 35 x density and the large icon plus two action paddings
  ['--app-dock-header-height', 100, 'compact', 28],
  ['--app-dock-header-height', 120, 'spacious', 38.5],
  // the instrument menu: the smaller of 420 x density and 70 % of the viewport
  ['--app-instrument-menu-height', 100, 'compact', 336],
  ['--app-instrument-menu-height', 100, 'spacious', 420], // 70 % of a 600 px viewport
])('%s at scale %i and %s resolves to %f px', async (name, scale, density, px) => {
  const resolved = await testPage().evaluate(([n, s, d]) => (window as any).tokenPx(n, s, d), [name, scale, density] as const)
  expect(resolved).toBeCloseTo(px, 1)
})
