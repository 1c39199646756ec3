// The Recovery card of the settings view on the fake bridge: the release history it offers
// in both themes and languages, a download driven with the keyboard alone with its progress
// and saved path, and the lines for a missing history, a failed check and a failed download.
// Then the card alone with its commands relayed to vk-cmdhost, which fetches from the release
// server (tests/peers/release_server) and saves into a Downloads folder of the test's.
// Screenshots go to SETTINGS_SCREENS_DIR when it is set, else under test-artifacts/.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchChromium, serveBuiltPages, type BuiltSite } from './harness'
import { launchCmdhost, relayBridge, relayBuilt, type Cmdhost } from './cmdhostRelay'
import { commandCalls, emit, LOOKS, useScriptedWindows } from './mockScenario'

const screens = process.env.SETTINGS_SCREENS_DIR ?? resolve(__dirname, '../../test-artifacts/settings')
const MAIN_WINDOW = { width: 1280, height: 900 }
const MENU_LABEL = { en: 'Settings', zh: '设置' } as const

const { open } = useScriptedWindows()

/** A history of the page's channel: the running 0.2.16 and three older Linux archives. */
const HISTORY = JSON.stringify({
  releases: ['0.2.16', '0.2.15', '0.2.14', '0.1.9'].map((version) => ({
    version,
    url: `https://releases.vozira.com/kelvo/zelk/App_${version}_linux-x86_64.tar.gz`,
  })),
})

/** The settings view of a signed-in main window; `prepare` scripts the page before the view shows. */
async function openSettings(settings: Record<string, unknown> = {}, prepare?: (page: Page) => Promise<unknown>) {
  const answers = { fetch_release_json: HISTORY }
  const page = await open('/main', MAIN_WINDOW, { label: 'main', session: { username: 'ann', token: 't' }, settings, answers })
  await prepare?.(page)
  const language = settings.language === 'zh' ? 'zh' : 'en'
  await page.hover('[data-test="sidebar-menu"]')
  await page.click(`[data-test="sidebar-menu"] .n-menu-item-content:has-text("${MENU_LABEL[language]}")`)
  await page.waitForSelector('[data-test="rollback-status"]')
  await page.mouse.move(MAIN_WINDOW.width - 10, MAIN_WINDOW.height / 2)
  return page
}

const status = (page: Page) => page.textContent('[data-test="rollback-status"]')
/** The texts of the notifications shown. */
const notices = (page: Page) => page.$$eval('.n-notification', (shown) => shown.map((n) => n.textContent ?? '').join('\n'))

/** The page's next download waits for the test: `finish(path)` or `fail()` settles it. */
const holdDownload = (page: Page) =>
  page.evaluate(() => {
    const w = window as any
    w.__mock.handle(
      'download_rollback_installer',
      () => new Promise((resolve, reject) => (w.__download = { resolve, reject })),
    )
  })

describe('Recovery card', () => {
  it.each(LOOKS)('%s %s: the older versions offered, the count in the warning colour', async (language, theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openSettings({ language, theme })
    await expect
      .poll(() => status(page))
      .toBe(language === 'zh' ? '有 3 个可回滚版本。' : '3 rollback versions are available.')
    const colours = await page.$eval('[data-test="rollback-status"]', (el) => ({
      line: getComputedStyle(el).color,
      warning: getComputedStyle(document.documentElement).getPropertyValue('--app-warning-color').trim(),
    }))
    const probe = await page.evaluate((c) => {
      const el = document.createElement('span')
      el.style.color = c
      document.body.append(el)
      const colour = getComputedStyle(el).color
      el.remove()
      return colour
    }, colours.warning)
    expect(colours.line).toBe(probe)
    await expect.poll(() => page.textContent('[data-test="rollback-version-select"]')).toContain(language === 'zh' ? '版本 0.2.15' : 'Version 0.2.15')
    await page.waitForTimeout(300)
    await page.screenshot({ path: resolve(screens, `rollback-${language}-${theme}.png`), fullPage: true })
  })

  it.each(['light', 'dark'] as const)('downloads the chosen version with the keyboard alone, %s', async (theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openSettings({ theme })
    await expect.poll(() => status(page)).toBe('3 rollback versions are available.')
    await holdDownload(page)

    await page.getByLabel('Rollback Version', { exact: true }).focus()
    await page.keyboard.press('Enter')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="rollback-version-select"]')).toContain('Version 0.2.14')
    await page.keyboard.press('Tab')
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-test'))).toBe('rollback-button')
    await page.keyboard.press('Enter')
    const dialog = page.locator('.n-dialog')
    await expect.poll(() => dialog.textContent()).toContain('Rollback to 0.2.14')
    await expect.poll(() => dialog.textContent()).toContain('download the selected rollback archive to Downloads')
    const confirm = dialog.getByRole('button', { name: 'Download Archive' })
    while (!(await confirm.evaluate((el) => el === document.activeElement))) await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')

    await expect
      .poll(() => commandCalls(page, 'download_rollback_installer'))
      .toEqual([{ url: 'https://releases.vozira.com/kelvo/zelk/App_0.2.14_linux-x86_64.tar.gz', version: '0.2.14' }])
    const target = '/home/ann/Downloads/App_0.2.14_linux-x86_64.tar.gz'
    await expect.poll(() => page.textContent('[data-test="rollback-progress"]')).toBe('Downloading rollback archive...')
    await emit(page, 'rollback-download-progress', { downloadedBytes: 0, contentLength: 2000, percentage: 0, targetPath: target })
    await emit(page, 'rollback-download-progress', { downloadedBytes: 1500, contentLength: 2000, percentage: 75, targetPath: target })
    await expect.poll(() => page.textContent('[data-test="rollback-progress"]')).toBe('Downloading rollback archive... 75%')
    await page.screenshot({ path: resolve(screens, `rollback-en-${theme}-downloading.png`), fullPage: true })
    await page.evaluate((path) => (window as any).__download.resolve(path), target)
    await expect
      .poll(() => page.textContent('[data-test="rollback-saved"]'))
      .toContain(`Rollback archive saved to ${target}. Follow support instructions to replace the app manually.`)
    await expect.poll(() => page.locator('[data-test="rollback-progress"]').count()).toBe(0)
    await expect.poll(() => notices(page)).toContain(`Rollback archive saved: ${target}`)
  })

  it('a failed download says so and leaves the card usable', async () => {
    const page = await openSettings()
    await expect.poll(() => status(page)).toBe('3 rollback versions are available.')
    await holdDownload(page)
    await page.click('[data-test="rollback-button"]')
    await page.locator('.n-dialog').getByRole('button', { name: 'Download Archive' }).click()
    await expect.poll(() => page.evaluate(() => !!(window as any).__download)).toBe(true)
    await page.evaluate(() => (window as any).__download.reject({ errorCode: 'UPDATER_RELEASE_FETCH_FAILED', errorMsg: 'x' }))
    await expect
      .poll(() => page.textContent('[data-test="rollback-failed"]'))
      .toContain('Rollback archive download failed. Check your network or contact support.')
    expect(await notices(page)).not.toContain('UPDATER_RELEASE_FETCH_FAILED')
    await expect.poll(() => page.isEnabled('[data-test="rollback-button"]')).toBe(true)
  })

  it.each([
    ['a channel without a published history', 'ENOENT', 'No rollback versions are published for this app variant.'],
    ['a failed check', 'refused', 'Rollback check failed. Check your network or contact support.'],
  ])('%s shows its line and the button only says nothing is available', async (_, failure, line) => {
    const page = await openSettings({}, async (scripted) => {
      // The page's own fallback fetch never reaches out of the test.
      await scripted.route('https://releases.vozira.com/**', (route) => route.abort())
      await scripted.evaluate((text) => {
        ;(window as any).__mock.handle('fetch_release_json', () => {
          throw { errorCode: 'UPDATER_RELEASE_FETCH_FAILED', errorMsg: `release manifest returned HTTP 404 Not Found: ${text}` }
        })
      }, failure)
    })
    await expect.poll(() => status(page)).toBe(line)
    await page.click('[data-test="rollback-button"]')
    await expect.poll(() => notices(page)).toContain('No rollback installer is available for this app variant.')
    // The card's own line says what failed: the command's error is no toast.
    expect(await notices(page)).not.toContain('UPDATER_RELEASE_FETCH_FAILED')
    expect(await page.locator('.n-dialog').count()).toBe(0)
  })
})

/** The release server over `root`: its port, its CA file and its signing key. */
async function startReleaseServer(root: string) {
  const child: ChildProcessWithoutNullStreams = spawn('/usr/bin/python3', ['-m', 'release_server', '--root', root], {
    cwd: resolve(__dirname, '../../../tests/peers'),
    env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' },
  })
  const line = await new Promise<string>((done, fail) => {
    createInterface({ input: child.stdout }).once('line', done)
    child.once('exit', (code) => fail(new Error(`the release server ended (${code}) before announcing itself`)))
  })
  const announced = JSON.parse(line) as { port: number; ca_file: string; public_key: string }
  return { ...announced, stop: () => child.stdin.end() }
}

describe.skipIf(!relayBuilt())('Recovery card on vk-cmdhost and the release server', () => {
  const temp = mkdtempSync(join(tmpdir(), 'vk-rollback-'))
  const downloads = join(temp, 'home', 'Downloads')
  const channel = join(temp, 'root', 'kelvo', 'zelk')
  let server: Awaited<ReturnType<typeof startReleaseServer>>
  let host: Cmdhost
  let site: BuiltSite
  let browser: Browser
  let base: string

  beforeAll(async () => {
    mkdirSync(channel, { recursive: true })
    // 1.9.0 trickles its 2,000 bytes over 4 s, so that its progress shows; 1.8.0 is not published.
    const artefact = (version: string) => `App_${version}_linux-x86_64.tar.gz`
    writeFileSync(join(channel, artefact('1.9.0')), Buffer.alloc(2000, 7))
    writeFileSync(join(channel, `${artefact('1.9.0')}.route`), 'trickle 4')
    server = await startReleaseServer(join(temp, 'root'))
    base = `https://localhost:${server.port}/`
    const releases = ['2.0.0', '1.9.0', '1.8.0'].map((version) => ({ version, url: `${base}kelvo/zelk/${artefact(version)}` }))
    writeFileSync(join(channel, 'releases.json'), JSON.stringify({ releases }))
    host = launchCmdhost({}, {
      HOME: join(temp, 'home'),
      VOZIRA_TEST_RELEASE_HOST: `localhost:${server.port}`,
      VOZIRA_TEST_RELEASE_CA: server.ca_file,
      VOZIRA_TEST_UPDATE_PUBLIC_KEY: server.public_key,
    })
    site = await serveBuiltPages('tests/browser/pages/rollback.html')
    browser = await launchChromium()
  }, 240_000)
  afterAll(async () => {
    await browser?.close()
    await site?.close()
    await host?.stop()
    server?.stop()
    rmSync(temp, { recursive: true, force: true })
  })

  async function openCard(theme: 'light' | 'dark' = 'light', language: 'en' | 'zh' = 'en'): Promise<Page> {
    const page = await browser.newPage({ viewport: { width: 640, height: 600 } })
    await relayBridge(page, host, 'main', {
      operations: { 'app:getVersion': '2.0.0', 'app:getReleaseBaseUrl': base },
      events: true,
    })
    await page.goto(site.url('/tests/browser/pages/rollback.html'))
    await page.evaluate(([t, l]) => (window as any).rollbackPage.setLook(t, l), [theme, language] as const)
    return page
  }

  it.each(LOOKS)('%s %s: the older versions read from the release host', async (language, theme) => {
    mkdirSync(screens, { recursive: true })
    const page = await openCard(theme, language)
    await expect.poll(() => status(page)).toBe(language === 'zh' ? '有 2 个可回滚版本。' : '2 rollback versions are available.')
    await page.waitForTimeout(300) // the theme's transition
    await page.screenshot({ path: resolve(screens, `rollback-relayed-${language}-${theme}.png`), fullPage: true })
    await page.close()
  })

  it('saves the chosen archive in Downloads with its progress, keyboard only; an unpublished one leaves nothing', async () => {
    const page = await openCard()
    await expect.poll(() => status(page)).toBe('2 rollback versions are available.')
    await page.getByRole('button', { name: 'Roll Back' }).focus()
    await page.keyboard.press('Enter')
    const confirm = page.locator('.n-dialog').getByRole('button', { name: 'Download Archive' })
    while (!(await confirm.evaluate((el) => el === document.activeElement))) await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent('[data-test="rollback-progress"]'), { timeout: 20_000 }).toMatch(/^Downloading rollback archive\.\.\. \d+%$/)
    const saved = join(downloads, 'App_1.9.0_linux-x86_64.tar.gz')
    await expect
      .poll(() => page.textContent('[data-test="rollback-saved"]'), { timeout: 20_000 })
      .toContain(`Rollback archive saved to ${saved}.`)
    expect(statSync(saved).size).toBe(2000)

    await page.getByLabel('Rollback Version', { exact: true }).focus()
    await page.keyboard.press('Enter')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await page.getByRole('button', { name: 'Roll Back' }).focus()
    await page.keyboard.press('Enter')
    while (!(await confirm.evaluate((el) => el === document.activeElement))) await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')
    await expect
      .poll(() => page.textContent('[data-test="rollback-failed"]'), { timeout: 20_000 })
      .toContain('Rollback archive download failed.')
    expect(readdirSync(downloads)).toEqual(['App_1.9.0_linux-x86_64.tar.gz'])
    expect(existsSync(join(downloads, 'App_1.8.0_linux-x86_64.tar.gz'))).toBe(false)
    await page.close()
  })
})
