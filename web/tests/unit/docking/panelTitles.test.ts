import { afterEach, describe, expect, it } from 'vitest'
import { setCatalogueLanguage } from '@/i18n'
import { displayPanelTitle } from '@/dockview/panelTitles'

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
})
