import { describe, expect, it } from 'vitest'
import en from '../../../locales/en.json'
import zh from '../../../locales/zh.json'
// @ts-expect-error the checker is a plain script without type declarations
import { checkCatalogues } from '../../../scripts/check-locales.mjs'
import { i18n } from '@/i18n'

describe('catalogue check', () => {
  it('passes the shipped catalogues', () => {
    expect(checkCatalogues({ en, zh })).toEqual([])
  })

  it('reports a missing key, a placeholder mismatch, a syntax character and a pictograph', () => {
    const broken = structuredClone(zh) as any
    delete broken.lang.zh
    broken.errors.codes.WN0001.message = '未找到窗口 {window}。'
    broken.save = '保存 @'
    broken.systemMonitor.summaryHeading = '📊 延迟汇总'
    const problems: string[] = checkCatalogues({ en, zh: broken })
    expect(problems).toEqual(
      expect.arrayContaining([
        'zh: missing lang.zh',
        'errors.codes.WN0001.message: placeholders en [window_id] but zh [window]',
        'zh: save holds a syntax character outside a placeholder',
        'zh: systemMonitor.summaryHeading holds a pictograph',
      ]),
    )
  })

  // Texts that screens, menus and the panel picker show as fixed words.
  it.each([
    ['menu.trades', 'Trades', '成交'],
    ['spreader.title', 'Strategy Contracts', '策略合约'],
    ['spreader.form.placeholders.number', '0.0', '0.0'],
    ['spreader.form.placeholders.integer', '0', '0'],
  ])('%s reads %s and %s', (key, english, chinese) => {
    for (const [lang, text] of [['en', english], ['zh', chinese]] as const) {
      i18n.global.locale.value = lang
      expect(i18n.global.t(key)).toBe(text)
    }
    i18n.global.locale.value = 'en'
  })

  it('renders every text of both languages without a compile failure', () => {
    const walk = (tree: object, prefix = ''): string[] =>
      Object.entries(tree).flatMap(([k, v]) => (typeof v === 'string' ? [prefix + k] : walk(v, `${prefix}${k}.`)))
    for (const lang of ['en', 'zh'] as const) {
      i18n.global.locale.value = lang
      for (const key of walk(en)) expect(i18n.global.t(key, {}), key).not.toBe(key)
    }
    i18n.global.locale.value = 'en'
  })
})
