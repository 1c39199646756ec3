// The login screen by keyboard, the remembered-users menu's keys, and the document language.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { mockShell } from '../mockShell'
import { setNotifier } from '@/errors/notify'
import { i18n, setCatalogueLanguage } from '@/i18n'
import LoginView from '@/views/LoginView.vue'
import { MENU_CLOSE_DELAY_MS, useRememberedUsersMenu } from '@/views/login/rememberedUsersMenu'
import { applyDocumentLanguage, fontStackFor } from '@/styles/themeLook'

const key = (name: string) => new KeyboardEvent('keydown', { key: name, cancelable: true })

describe('remembered-users menu keys', () => {
  const setUp = (names: string[]) => {
    const chosen: string[] = []
    const menu = useRememberedUsersMenu(ref(names), (name) => chosen.push(name))
    return { menu, chosen }
  }

  it('arrows open the menu and walk round it, Enter picks the entry pointed at', () => {
    const { menu, chosen } = setUp(['ann', 'bob', 'cy'])
    const down = key('ArrowDown')
    expect(menu.onKey(down)).toBe(true)
    expect([menu.open.value, menu.active.value, down.defaultPrevented]).toEqual([true, 0, true])
    menu.onKey(key('ArrowUp'))
    expect(menu.active.value).toBe(2)
    menu.onKey(key('ArrowDown'))
    expect(menu.active.value).toBe(0)
    menu.onKey(key('ArrowDown'))
    expect(menu.onKey(key('Enter'))).toBe(true)
    expect([chosen, menu.open.value]).toEqual([['bob'], false])
  })

  it('ArrowUp on a closed menu starts from the last entry; Escape closes without choosing', () => {
    const { menu, chosen } = setUp(['ann', 'bob'])
    menu.onKey(key('ArrowUp'))
    expect(menu.active.value).toBe(1)
    expect(menu.onKey(key('Escape'))).toBe(true)
    expect([menu.open.value, menu.active.value, chosen]).toEqual([false, -1, []])
  })

  it.each([
    ['Enter with the menu closed submits the form', ['ann'], 'Enter', false],
    ['Enter with no entry pointed at submits the form', ['ann'], 'Enter', true],
    ['Escape with the menu closed is not the menu’s', ['ann'], 'Escape', false],
    ['arrows without remembered users are not the menu’s', [], 'ArrowDown', false],
  ])('%s', (_case, names, name, opened) => {
    const { menu } = setUp(names)
    if (opened) menu.openIfAny()
    const event = key(name)
    expect([menu.onKey(event), event.defaultPrevented]).toEqual([false, false])
  })

  it('closes a moment after the focus leaves, unless the pointer comes back first', () => {
    vi.useFakeTimers()
    const { menu } = setUp(['ann'])
    menu.openIfAny()
    menu.scheduleClose()
    menu.cancelClose()
    vi.advanceTimersByTime(MENU_CLOSE_DELAY_MS)
    expect(menu.open.value).toBe(true)
    menu.scheduleClose()
    vi.advanceTimersByTime(MENU_CLOSE_DELAY_MS)
    expect(menu.open.value).toBe(false)
    vi.useRealTimers()
  })
})

describe('login screen keyboard', () => {
  let view: VueWrapper | null = null
  let refuse: (failure: unknown) => void = () => undefined

  beforeEach(() => {
    mockShell.reset()
    setActivePinia(createPinia())
    setNotifier(() => undefined)
    setCatalogueLanguage('en')
    mockShell.handle('get_mode_manifest', () => ({
      mode_id: 'zelk',
      mode_type: 'zelk',
      brand: { name: 'Vozira', product_name: 'Vozira Kelvo', logo: '' },
      features: [],
    }))
    mockShell.handle('get_login_preferences', (args) => {
      const username = (args as { username?: string } | undefined)?.username
      return { username: username ?? '', password: username ? `${username}-pw` : null, remember_credentials: !!username, recent_usernames: ['ann', 'bob'] }
    })
    mockShell.handle('login', () => new Promise((_resolve, reject) => (refuse = reject)))
  })
  afterEach(() => {
    view?.unmount()
    view = null
    setNotifier(null)
    vi.restoreAllMocks()
  })

  async function open(): Promise<VueWrapper> {
    view = mount(LoginView, { attachTo: document.body, global: { plugins: [createPinia(), i18n] } })
    await flushPromises()
    return view
  }
  const focusedId = () => document.activeElement?.id

  it('puts the keyboard into the user name when the form opens', async () => {
    await open()
    expect(focusedId()).toBe('login-username')
  })

  it('chooses a remembered user with the arrows and Enter, then moves on to the password', async () => {
    const page = await open()
    const field = page.get('#login-username')
    await field.trigger('keydown', { key: 'ArrowDown' })
    await field.trigger('keydown', { key: 'ArrowDown' })
    expect(field.attributes('aria-activedescendant')).toBe('login-remembered-users-1')
    expect(page.get('[data-test="remembered-users"] li.active').text()).toBe('bob')
    await field.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(page.find('[data-test="remembered-users"]').exists()).toBe(false)
    expect([(field.element as HTMLInputElement).value, focusedId()]).toEqual(['bob', 'login-password'])
    expect(mockShell.calls.filter((c) => c.cmd === 'login')).toEqual([])
  })

  it('names the eye button by what it does next', async () => {
    const page = await open()
    const eye = page.get('[data-test="login-password-eye"]')
    expect(eye.attributes('aria-label')).toBe('Show password')
    await eye.trigger('click')
    expect([eye.attributes('aria-label'), eye.attributes('aria-pressed')]).toEqual(['Hide password', 'true'])
  })

  it('empty fields: the catalogue message under each, the keyboard in the first missing one', async () => {
    const page = await open()
    await page.get('#login-username').setValue('')
    await page.get('#login-password').setValue('')
    setCatalogueLanguage('zh')
    await page.get('#login-submit').trigger('click')
    await flushPromises()
    expect(page.text()).toContain('用户名不能为空')
    expect(page.text()).toContain('密码不能为空')
    expect(focusedId()).toBe('login-username')
    setCatalogueLanguage('en')
  })

  it.each([
    ['a coded refusal', { errorCode: 'ZELK0001', errorMsg: 'refused', errorAction: null, errorKey: 'ZELK0001.userLoginFailed', errorFields: [] }, 'Incorrect username or password.'],
    ['a plain-text rejection', 'Command login not found', 'Command login not found'],
    ['a record without any text', { errorCode: '', errorMsg: '', errorAction: null, errorKey: null, errorFields: [] }, 'Something went wrong. Please try again.'],
  ])('after %s the form shows its text and the keyboard goes back to the password', async (_case, failure, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const page = await open()
    await page.get('#login-username').setValue('ann')
    await page.get('#login-password').setValue('wrong')
    ;(document.getElementById('login-submit') as HTMLElement).focus()
    await page.get('#login-submit').trigger('click')
    await flushPromises()
    refuse(failure)
    await flushPromises()
    expect(page.get('[data-test="login-error"]').text()).toBe(text)
    expect(focusedId()).toBe('login-password')
  })

  it('field errors, a refused sign-in and a failed start follow a change of language', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    mockShell.handle('get_mode_manifest', () => {
      throw { errorCode: 'IN0001', errorMsg: 'Internal server error: boom', errorAction: null, errorKey: 'IN0001', errorFields: [{ key: 'detail', value: 'boom' }] }
    })
    const page = await open()
    await page.get('#login-username').setValue('')
    await page.get('#login-password').setValue('')
    await page.get('#login-submit').trigger('click')
    await flushPromises()
    expect(page.text()).toContain('Username is required')
    setCatalogueLanguage('zh')
    await flushPromises()
    expect(page.text()).toContain('用户名不能为空')
    expect(page.text()).not.toContain('Username is required')

    await page.get('#login-username').setValue('ann')
    await page.get('#login-password').setValue('wrong')
    await page.get('#login-submit').trigger('click')
    await flushPromises()
    refuse({ errorCode: 'ZELK1201', errorMsg: 'failed to download ZELK bootstrap certificate from https://10.0.0.1:1/tls/certificate: refused',
      errorAction: null, errorKey: 'ZELK1201', errorFields: [{ key: 'server', value: 'https://10.0.0.1:1' }, { key: 'detail', value: 'refused' }] })
    await flushPromises()
    const shown = () => page.get('[data-test="login-error"]').text()
    expect(shown()).toContain('无法连接位于 https://10.0.0.1:1 的交易服务器')
    expect(page.text()).toContain('内部服务错误：boom')
    setCatalogueLanguage('en')
    await flushPromises()
    expect(shown()).toContain('The trading server at https://10.0.0.1:1 could not be reached.')
    expect(page.text()).toContain('Internal server error: boom')
  })
})

describe('document language', () => {
  afterEach(() => applyDocumentLanguage('en'))

  it.each([
    ['zh', 'zh-CN', '"Noto Sans CJK SC"'],
    ['en', 'en', 'v-sans'],
  ] as const)('%s: lang %s, font stack led by %s', (language, tag, first) => {
    applyDocumentLanguage(language)
    const root = document.documentElement
    expect(root.lang).toBe(tag)
    expect(root.style.getPropertyValue('--app-font-family')).toBe(fontStackFor(language))
    expect(fontStackFor(language).startsWith(first)).toBe(true)
  })

  it('both stacks hold simplified-Chinese faces, so Chinese names never take Japanese forms', () => {
    for (const language of ['en', 'zh'] as const) expect(fontStackFor(language)).toContain('"Noto Sans CJK SC"')
  })
})
