import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setCatalogueLanguage, t } from '@/i18n'
import { localizeApiError } from '@/errors/localizeApiError'
import { setErrorNotifier, showApiError, type ErrorNotification } from '@/errors/notify'

const err = (fields: Record<string, unknown>) => ({ errorCode: '', errorMsg: 'desktop text', errorAction: null, errorFields: [], ...fields })

describe('localizeApiError', () => {
  beforeEach(() => setCatalogueLanguage('en'))
  afterEach(() => setCatalogueLanguage('en'))

  it.each([
    [
      'a key with a reason finds the nested entry; the title uses the normalised code',
      err({ errorCode: 'md0002', errorKey: 'MD0002.contractListDecodeFailed' }),
      { title: 'Error MD0002', content: 'Failed to decode the Zelk contract list response.' },
    ],
    [
      'no key: the desktop message, although the code has an entry',
      err({ errorCode: 'PV0004', errorKey: null, errorMsg: 'replaced text' }),
      { title: 'Error PV0004', content: 'replaced text' },
    ],
    [
      'a blank key is looked up by the code',
      err({ errorCode: ' pv0005 ', errorKey: '  ' }),
      { title: 'Error PV0005', content: 'Saved data was not found or could not be read.' },
    ],
    [
      'a code with only reason entries falls back to the desktop message',
      err({ errorCode: 'MD0001', errorKey: 'MD0001' }),
      { title: 'Error MD0001', content: 'desktop text' },
    ],
    [
      'an unknown reason does not fall back to the code entry',
      err({ errorCode: 'PV0004', errorKey: 'PV0004.somethingNew' }),
      { title: 'Error PV0004', content: 'desktop text' },
    ],
    ['an empty code titles as UNKNOWN', err({ errorKey: 'nothing' }), { title: 'Error UNKNOWN', content: 'desktop text' }],
    [
      'placeholders come from the fields, the later one winning',
      err({
        errorCode: 'US0001',
        errorKey: 'US0001',
        errorFields: [
          { key: 'user_id', value: 'first' },
          { key: 'user_id', value: 'ann' },
        ],
      }),
      { title: 'Error US0001', content: 'User ann was not found.' },
    ],
    [
      'an action is looked up upper-cased',
      err({ errorCode: 'PV0004', errorKey: 'PV0004', errorAction: ' retry ' }),
      { title: 'Error PV0004', content: 'Saved data is invalid and could not be parsed. (Retry)' },
    ],
    [
      'an action without a text is shown as it came',
      err({ errorCode: 'US0001', errorKey: 'US0001.usernameRequired', errorAction: 'CHECK_INPUTS' }),
      { title: 'Error US0001', content: 'Username is required. (CHECK_INPUTS)' },
    ],
  ])('%s', (_name, error, expected) => {
    expect(localizeApiError(error)).toEqual(expected)
  })

  it('uses full-width brackets without a space in Chinese', () => {
    setCatalogueLanguage('zh')
    expect(localizeApiError(err({ errorCode: 'PV0004', errorKey: 'PV0004', errorAction: 'RETRY' }))).toEqual({
      title: '错误 PV0004',
      content: '已保存数据无效，无法解析。（请重试）',
    })
  })

  it.each([
    ['a plain-text rejection shows its text', 'Command x not found', 'en', 'Command x not found'],
    ['no error at all', null, 'en', 'Something went wrong. Please try again.'],
    ['a record whose message is empty', err({ errorCode: 'XX0001', errorKey: null, errorMsg: '' }), 'en', 'Something went wrong. Please try again.'],
    ['a record whose message is blank, in Chinese', err({ errorCode: 'XX0001', errorKey: null, errorMsg: '  ' }), 'zh', '出现错误，请重试。'],
  ] as const)('never leaves the text empty: %s', (_case, failure, language, content) => {
    setCatalogueLanguage(language)
    expect(localizeApiError(failure).content).toBe(content)
  })
})

describe('catalogue look-ups', () => {
  afterEach(() => setCatalogueLanguage('en'))

  it('fills placeholders, shows a missing key as itself and follows the language', () => {
    expect(t('loginStartup.vjStageConnectingNames', { names: 'A, B' })).toBe('Stage 2 of 2: connecting saved broker connections... A, B')
    expect(t('no.such.key')).toBe('no.such.key')
    setCatalogueLanguage('zh')
    expect([t('lang.en'), t('lang.zh')]).toEqual(['英语', '中文'])
  })
})

describe('showApiError', () => {
  afterEach(() => setErrorNotifier(null))

  it('hands the localised error to the notifier for 6 s, closable', () => {
    const shown: ErrorNotification[] = []
    setErrorNotifier((n) => shown.push(n))
    showApiError(err({ errorCode: 'WN0001', errorKey: 'WN0001', errorFields: [{ key: 'window_id', value: 'w1' }] }))
    expect(shown).toEqual([{ title: 'Error WN0001', content: 'Window w1 was not found.', duration: 6000, closable: true }])
  })

  it('a plain-text rejection of the bridge shows its text as the body', () => {
    const shown: ErrorNotification[] = []
    setErrorNotifier((n) => shown.push(n))
    showApiError('Command no_such_command not found')
    expect(shown.map(({ title, content }) => ({ title, content }))).toEqual([
      { title: 'Error UNKNOWN', content: 'Command no_such_command not found' },
    ])
  })

  it('without a notifier the error still reaches the console', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    showApiError(err({ errorCode: 'X1' }))
    expect(log).toHaveBeenCalledWith('[notify] Error X1: desktop text')
    log.mockRestore()
  })
})
