import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { installShell } from '@/shell'
import { i18n } from '@/i18n'
import { setNotifier } from '@/errors/notify'
import UserGuidesPanel from '@/components/guides/UserGuidesPanel.vue'
import { loadUserGuidesCatalog } from '@/components/guides/bundledGuides'
import { heldCalls, mockShell } from '../mockShell'

const manifest = (mode: string) => ({ mode_id: mode, mode_type: mode, brand: { name: 'Vozira', product_name: 'Vozira Kelvo' }, features: {} })
const root = '/opt/kelvo/docs/user-guides'
const header = (fields: string) => `> **Version:** 1 &nbsp;|&nbsp; ${fields}\n\n---\n\n`
const runtimeGuides = {
  [`${root}/en/desk.md`]: `# Desk Guide\n\n${header('**Last Verified:** 2026-05-01 &nbsp;|&nbsp; **Content Format:** orders')}> [!TIP]\n> Read me\n\n<b>bold</b> [bad](javascript:alert(1)) [app](kelvo:main) [ok](https://example.com/x)\n`,
  [`${root}/en/vj-only.md`]: `# VJ Only\n\n${header('**Mode Scope:** VJ')}Text\n`,
  [`${root}/en/terminal.md`]: `# Terminal Only\n\n${header('**Terminal Scope:** Terminal')}Text\n`,
  [`${root}/zh/desk.md`]: `# 柜台指南\n\n${header('**Content Format:** orders')}正文\n`,
}

function inDesktop(desktop: boolean) {
  installShell(desktop ? { ...mockShell, inDesktopShell: true } : mockShell)
}

async function mountPanel() {
  const view = mount(UserGuidesPanel, { global: { plugins: [i18n] }, attachTo: document.body })
  return view
}

const titles = (view: Awaited<ReturnType<typeof mountPanel>>) => view.findAll('[data-guide]').map((b) => b.text())

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  setNotifier(() => undefined)
  mockShell.handle('get_mode_manifest', () => manifest('zelk'))
  inDesktop(true)
})
afterEach(() => {
  inDesktop(false)
  setNotifier(null)
  i18n.global.locale.value = 'en'
  document.body.innerHTML = ''
})

describe('the guide reader', () => {
  it('starts from the compiled-in guides and then lists the program folder guides that fit', async () => {
    mockShell.handle('get_user_guides_files', () => runtimeGuides)
    const view = await mountPanel()
    const first = loadUserGuidesCatalog('en', { mode: null, isTerminal: null })
    expect(first.length).toBeGreaterThan(0)
    expect(titles(view)).toHaveLength(first.length)

    await flushPromises()
    expect(titles(view)).toEqual(['Desk Guide'])
    const article = view.get('[data-test="guides-article"]')
    expect(article.get('h1').text()).toBe('Desk Guide')
    expect(article.text()).toContain('Last Verified: 2026-05-01')
    const content = article.get('.guides__content').html()
    expect(content).toContain('md-callout-tip')
    expect(content).toContain('<svg')
    expect(content).toContain('&lt;b&gt;bold&lt;/b&gt;')
    expect(content).not.toMatch(/href="(?!https:)/)
    expect(content.match(/<a /g)).toHaveLength(1)
    expect(content).toContain('href="https://example.com/x"')
    expect(content).toContain('rel="noopener noreferrer"')
    view.unmount()
  })

  it('reads the variant from the program name and the mode from it when the manifest has none', async () => {
    mockShell.handle('get_mode_manifest', () => manifest('other'))
    mockShell.handlePlugin('app:getName', () => 'Vozira Kelvo VJ Terminal')
    mockShell.handle('get_user_guides_files', () => runtimeGuides)
    const view = await mountPanel()
    await flushPromises()
    // General first, then Orders.
    expect(titles(view)).toEqual(['Terminal Only', 'VJ Only', 'Desk Guide'])
    view.unmount()
  })

  it('falls back to the compiled-in guides, with a log line only, when the program cannot read its folders', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    mockShell.handle('get_user_guides_files', () => {
      throw { code: 'SY0001', message: 'denied' }
    })
    const view = await mountPanel()
    await flushPromises()
    expect(warn).toHaveBeenCalledWith('[UserGuidesService] runtime guide read failed; fallback to bundled guides', expect.anything())
    expect(titles(view)).toHaveLength(loadUserGuidesCatalog('en', { mode: 'zelk', isTerminal: false }).length)
    expect(view.find('[data-test="guides-empty"]').exists()).toBe(false)
    warn.mockRestore()
    view.unmount()
  })

  it('keeps the newer list when an older reload finishes last', async () => {
    const calls = heldCalls('get_user_guides_files')
    const view = await mountPanel()
    await flushPromises()
    expect(calls).toHaveLength(1)
    i18n.global.locale.value = 'zh'
    await flushPromises()
    expect(calls).toHaveLength(2)

    const refresh = () => view.get('[data-test="guides-refresh"]').classes()
    calls[1].resolve({ [`${root}/zh/new.md`]: '# Newer' })
    await flushPromises()
    expect(titles(view)).toEqual(['Newer'])
    expect(refresh()).not.toContain('n-button--loading')
    calls[0].resolve({ [`${root}/en/old.md`]: '# Older' })
    await flushPromises()
    expect(titles(view)).toEqual(['Newer'])
    expect(refresh()).not.toContain('n-button--loading')
    view.unmount()
  })

  it('shows busy while a reload runs, and the refresh button reads the folders again', async () => {
    const calls = heldCalls('get_user_guides_files')
    const view = await mountPanel()
    await flushPromises()
    const refresh = () => view.get('[data-test="guides-refresh"]').classes()
    expect(refresh()).toContain('n-button--loading')
    calls[0].resolve({})
    await flushPromises()
    expect(refresh()).not.toContain('n-button--loading')

    await view.get('[data-test="guides-refresh"]').trigger('click')
    await flushPromises()
    expect(calls).toHaveLength(2)
    expect(refresh()).toContain('n-button--loading')
    calls[1].resolve({ [`${root}/en/added.md`]: '# Added Later' })
    await flushPromises()
    expect(titles(view)).toEqual(['Added Later'])
    expect(refresh()).not.toContain('n-button--loading')
    view.unmount()
  })

  it('reloads in the new language, a Chinese text taking the place of its English twin', async () => {
    mockShell.handle('get_user_guides_files', () => runtimeGuides)
    const view = await mountPanel()
    await flushPromises()
    i18n.global.locale.value = 'zh'
    await flushPromises()
    expect(titles(view)).toEqual(['柜台指南'])
    expect(view.get('[data-test="guides-refresh"]').text()).toBe('刷新指南')
    view.unmount()
  })

  it('searches, opens every group while searching, keeps the selection while listed and says when nothing is left', async () => {
    mockShell.handle('get_user_guides_files', () => ({
      [`${root}/en/orders/a.md`]: '# Alpha\n\n> **Mode Keywords:** hedge',
      [`${root}/en/orders/b.md`]: '# Bravo',
      [`${root}/en/trades/c.md`]: '# Charlie',
    }))
    const view = await mountPanel()
    await flushPromises()
    await view.get('[data-guide="orders/b"]').trigger('click')
    const ordersHead = view.get('[data-group="orders"]')
    await ordersHead.trigger('click')
    expect(ordersHead.attributes('aria-expanded')).toBe('false')
    expect(titles(view)).toEqual(['Charlie'])

    const search = view.get('[data-test="guides-search"] input')
    await search.setValue('a')
    expect(ordersHead.attributes('aria-expanded')).toBe('true')
    expect(titles(view)).toEqual(['Alpha', 'Bravo', 'Charlie'])
    expect(view.get('[aria-current="true"]').text()).toBe('Bravo')

    await search.setValue('hedge')
    expect(titles(view)).toEqual(['Alpha'])
    expect(view.get('[data-test="guides-article"] h1').text()).toBe('Alpha')

    await search.setValue('no such guide')
    expect(view.get('[data-test="guides-empty"]').text()).toContain('No user guides available.')
    expect(view.find('[data-test="guides-article"]').exists()).toBe(false)
    view.unmount()
  })
})
