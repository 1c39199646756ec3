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
