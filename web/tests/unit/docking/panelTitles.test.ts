import { afterEach, describe, expect, it } from 'vitest'
import { setCatalogueLanguage } from '@/i18n'
import { displayPanelTitle, ownPanelTitle } from '@/dockview/panelTitles'

describe('panel titles on screen', () => {
  afterEach(() => setCatalogueLanguage('en'))

  it.each([
    ['Watchlist', 'watchlist', '自选行情'],
    ['Trade Fills', 'trades', '成交'],
    ['Trades', 'trades', '成交'],
    [' Orders ', 'orders', '订单'],
    ['My fills', 'trades', 'My fills'],
    ['Orders', 'trades', 'Orders'],
    ['Watchlist', 'chart3d', 'Watchlist'],
    ['Watchlist', undefined, 'Watchlist'],
  ])('%s of a %s panel shows in Chinese as %s', (title, component, shown) => {
    setCatalogueLanguage('zh')
    expect(displayPanelTitle(title, component)).toBe(shown)
  })

  it('shows stored titles unchanged in English', () => {
    expect(displayPanelTitle('Trades', 'trades')).toBe('Trades')
  })

  it('a blank title or the id standing in for a missing one is no title of its own', () => {
    const panel = (id: string, title?: string) => ({ id, title, view: { contentComponent: 'trades' } })
    expect([panel('p1'), panel('p1', '  '), panel('panel_1', 'panel_1')].map(ownPanelTitle)).toEqual([null, null, null])
    setCatalogueLanguage('zh')
    expect(ownPanelTitle(panel('p1', 'Trade Fills'))).toBe('成交')
  })
})
