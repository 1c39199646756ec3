import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { hasKey, setCatalogueLanguage, t } from '@/i18n'
import { errorActions, errorCodes } from '@/shared/events.generated'
import { localizeApiError } from '@/errors/localizeApiError'
import { setNotifier, showApiError, type PageNotification } from '@/errors/notify'

/** The error keys with a reason that the desktop program and its workers set. */
/** Keys the worker sets on certificate errors, whose codes have no catalogue entry. */
const WORKER_KEYS = ['ZELK1201', 'ZELK1202.emptyCertificate', 'ZELK1203', 'ZELK1204', 'ZELK1205', 'ZELK1206']
const DESKTOP_REASON_KEYS = [
  'AU0107.signInInProgress',
  'BW0001.ostrelStartupFailed',
  'MD0001.tradeEndpointMissing',
  'MD0002.contractListDecodeFailed',
  'MD0002.productListDecodeFailed',
  'MD0003.invalidContractListPayload',
  'MD0003.invalidProductListPayload',
  'MD0006.invalidEnumMappingsPayload',
  'MD2005.liveCqgConnectionRequired',
  'NT0002.portUnavailable',
  'NT0002.startupFailed',
  'NT0003.startupTimeout',
  'US0001.usernameRequired',
  'US0002.passwordRequired',
  'US0002.tryAgainLater',
  'ZELK.decodePayloadFailed',
  'ZELK0001.userLoginFailed',
]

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
      err({ errorCode: 'MD2105', errorKey: 'MD2105' }),
      { title: 'Error MD2105', content: 'desktop text' },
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
      err({ errorCode: 'US0001', errorKey: 'US0001.usernameRequired', errorAction: 'FIX_IT' }),
      { title: 'Error US0001', content: 'Username is required. (FIX_IT)' },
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

  // Every error the desktop program can send reads in the trader's language: each code of its
  // catalogue, each user action and each error key with a reason that it sets.
  it.each(['en', 'zh'] as const)('the %s catalogue holds every code, action and reason key of the desktop program', (language) => {
    setCatalogueLanguage(language)
    const missing = [
      ...[...errorCodes, ...DESKTOP_REASON_KEYS, ...WORKER_KEYS].map((key) => `errors.codes.${key}.message`),
      ...errorActions.map((action) => `errors.actions.${action}`),
    ].filter((key) => !hasKey(key))
    expect(missing).toEqual([])
  })

  it.each([
    [err({ errorCode: 'TH0001', errorKey: 'TH0001', errorAction: 'CHOOSE_LIGHT_OR_DARK', errorFields: [{ key: 'theme', value: 'neon' }] }),
      'Theme neon not allowed (Choose light or dark theme)', '不允许使用主题 neon（请选择浅色或深色主题）'],
    [err({ errorCode: 'AU0107', errorKey: 'AU0107.signInInProgress', errorAction: 'RETRY', errorFields: [{ key: 'detail', value: 'a sign-in is already in progress' }] }),
      'Adapter login request failed: a sign-in is already in progress (Retry)', '适配器登录请求失败：正在登录中，请稍候（请重试）'],
    [err({ errorCode: 'PV0003', errorKey: 'PV0003', errorAction: 'RETRY', errorFields: [{ key: 'detail', value: 'disk full' }] }),
      'Failed to write state file: disk full (Retry)', '无法写入状态文件：disk full（请重试）'],
    [err({ errorCode: 'WS0001', errorKey: 'WS0001', errorAction: 'RETRY', errorFields: [{ key: 'detail', value: 'Connection refused' }] }),
      'WebSocket connect error: Connection refused (Retry)', 'WebSocket 连接错误：Connection refused（请重试）'],
    [err({ errorCode: 'HT0001', errorKey: 'HT0001', errorAction: 'RETRY', errorFields: [{ key: 'detail', value: 'timed out' }] }),
      'HTTP request send error: timed out (Retry)', 'HTTP 请求发送错误：timed out（请重试）'],
    [err({ errorCode: 'ZELK1201', errorKey: 'ZELK1201', errorAction: null,
      errorFields: [{ key: 'server', value: 'https://127.0.0.1:8080' }, { key: 'detail', value: 'Connection refused' }] }),
      'The trading server at https://127.0.0.1:8080 could not be reached. Check its address in Network Settings, or try again once the server is running.',
      '无法连接位于 https://127.0.0.1:8080 的交易服务器。请在网络设置中检查其地址，或在服务器运行后重试。'],
    [err({ errorCode: 'ZELK1205', errorKey: 'ZELK1205', errorAction: null,
      errorFields: [{ key: 'path', value: '/p/a.cer' }, { key: 'expected', value: 'aa11' }, { key: 'presented', value: 'bb22' }] }),
      'The trading server presented a certificate other than the one trusted before, so nothing from it was trusted and no connection was made. ' +
        'If its certificate was replaced on purpose, delete /p/a.cer and sign in again to trust the new one. Details: trusted SHA-256 aa11, presented SHA-256 bb22.',
      '交易服务器出示的证书与此前信任的证书不同，因此未信任其任何内容，也未建立连接。如果证书是有意更换的，请删除 /p/a.cer 后重新登录以信任新证书。详情：已信任的 SHA-256 aa11，出示的 SHA-256 bb22。'],
  ])('an error of the desktop program reads in English as it sent it and in Chinese', (error, english, chinese) => {
    expect(localizeApiError(error).content).toBe(english)
    setCatalogueLanguage('zh')
    expect(localizeApiError(error).content).toBe(chinese)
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
  afterEach(() => setNotifier(null))

  it('hands the localised error to the notifier for 6 s, closable', () => {
    const shown: PageNotification[] = []
    setNotifier((n) => shown.push(n))
    showApiError(err({ errorCode: 'WN0001', errorKey: 'WN0001', errorFields: [{ key: 'window_id', value: 'w1' }] }))
    expect(shown).toEqual([{ kind: 'error', title: 'Error WN0001', content: 'Window w1 was not found.', duration: 6000, closable: true }])
  })

  it('a plain-text rejection of the bridge shows its text as the body', () => {
    const shown: PageNotification[] = []
    setNotifier((n) => shown.push(n))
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
