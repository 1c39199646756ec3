// A page signed in to the real desktop commands: the Zelk simulator (tests/peers/zelk_sim)
// as the back-end, `vk-cmdhost` with the real Ostrel worker on a bus of its own, and a bridge
// global in the page that relays every command to that vk-cmdhost and hands back its answer.
//   const sim = await startZelkSim(['--bulk-products', '2000'])
//   const host = await startCmdhost(sim)         // signed in as the simulator's demo trader
//   await relayBridge(page, host)                // before page.goto
// or, for a whole suite of one test page, `useRelayedPage` below.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, cpSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { afterAll, beforeAll } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchChromium, serveBuiltPages, type BuiltSite } from './harness'

const repoRoot = resolve(__dirname, '../../..')
const buildDir = process.env.VK_BUILD_DIR ?? join(repoRoot, 'build')
export const cmdhostPath = join(buildDir, 'tools/vk-cmdhost/vk-cmdhost')
export const ostrelPath = join(buildDir, 'workers/ostrel/Ostrel')

/** Whether the programs the relay needs are built (the suite is skipped otherwise). */
export const relayBuilt = (): boolean => existsSync(cmdhostPath) && existsSync(ostrelPath)

export interface ZelkSim {
  port: number
  /** The simulator's plain HTTP control port (what it received, scripted answers). */
  controlPort: number
  username: string
  password: string
  stop(): void
}

/** Starts the simulator on free loopback ports and reads its announcement. */
export async function startZelkSim(options: string[] = []): Promise<ZelkSim> {
  const child = spawn('/usr/bin/python3', ['-m', 'zelk_sim', '--log-level', 'ERROR', ...options], {
    cwd: join(repoRoot, 'tests/peers'),
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const line = await new Promise<string>((done, fail) => {
    createInterface({ input: child.stdout }).once('line', done)
    child.once('exit', (code) => fail(new Error(`the Zelk simulator ended (${code}) before announcing itself`)))
  })
  const announcement = JSON.parse(line)
  return {
    port: announcement.port,
    controlPort: announcement.control_port,
    username: announcement.demo_user.username,
    password: announcement.demo_user.password,
    stop: () => void child.kill('SIGTERM'),
  }
}

export type HostAnswer = { resolve: unknown } | { reject: unknown }

export interface Cmdhost {
  /** One command; vk-cmdhost answers its calls one at a time, in order. */
  call(cmd: string, args?: unknown, window?: string): Promise<HostAnswer>
  /** Hears every event the tool sends to its windows, from now on. */
  onEvent(handler: (topic: string, payload: unknown) => void): void
  /** Resolves once the tool's log (standard error) holds `text`. */
  logged(text: string, timeoutMs: number): Promise<void>
  /** The commands relayed so far, oldest first. */
  readonly calls: string[]
  stop(): Promise<void>
}

/** vk-cmdhost in mode `zelk` against `sim`, on a bus of its own, signed in as the demo trader. */
export async function startCmdhost(sim: ZelkSim): Promise<Cmdhost> {
  const endpoint = [{ ip: '127.0.0.1', port: sim.port }]
  const host = launchCmdhost({ trade: endpoint, marketData: endpoint })
  // A worker still starting answers ZELK0002; a trader would try again.
  for (let attempt = 0; attempt < 5; attempt++) {
    const answer = await host.call('login', { request: { username: sim.username, password: sim.password } }, 'login')
    if ('resolve' in answer) return host
    if (JSON.stringify(answer.reject).includes('ZELK0002')) continue
    throw new Error(`the sign-in was refused: ${JSON.stringify(answer.reject)}`)
  }
  throw new Error('the Zelk worker never became ready for the sign-in')
}

/**
 * vk-cmdhost in mode `zelk` on a bus of its own, not signed in, with the back-end endpoints
 * `lists` in its settings and `env` added to its environment (its data folders are its own).
 */
export function launchCmdhost(lists: unknown = {}, env: Record<string, string> = {}): Cmdhost {
  const temp = mkdtempSync(join(tmpdir(), 'vk-relay-'))
  const resources = join(temp, 'res')
  cpSync(join(repoRoot, 'desktop/resources/config/modes'), join(resources, 'config/modes'), { recursive: true })
  mkdirSync(join(resources, 'bin/workers'), { recursive: true })
  symlinkSync(ostrelPath, join(resources, 'bin/workers/ostrel'))
  mkdirSync(join(temp, 'config/com.vozira.kelvo.zelk'), { recursive: true })
  writeFileSync(
    join(temp, 'config/com.vozira.kelvo.zelk/settings.json'),
    JSON.stringify({
      theme: 'light',
      language: 'en',
      app_env: 'demo',
      timestamps: { create_time: '2026-01-01T00:00:00Z' },
      network: { production: lists, demo: lists },
    }),
  )
  const childEnv: NodeJS.ProcessEnv = { ...process.env, NO_COLOR: '1' }
  for (const name of ['VOZIRA_KELVO_TENANT', 'VOZIRA_NATS_URL', 'VOZIRA_NATS_TOKEN', 'VOZIRA_NATS_SERVER_NAME', 'VOZIRA_NATS_CA'])
    delete childEnv[name]
  Object.assign(childEnv, {
    VOZIRA_KELVO_MODE: 'zelk',
    VOZIRA_KELVO_RESOURCE_DIR: resources,
    VOZIRA_ZELK_TLS_CERT_CACHE_DIR: join(temp, 'pins'),
    XDG_CONFIG_HOME: join(temp, 'config'),
    XDG_DATA_HOME: join(temp, 'data'),
    ...env,
  })
  const child: ChildProcessWithoutNullStreams = spawn(cmdhostPath, ['--own-bus'], { env: childEnv })
  const waiting: ((answer: HostAnswer) => void)[] = []
  const hearing: ((topic: string, payload: unknown) => void)[] = []
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (!line.startsWith('{"event":')) return waiting.shift()?.(JSON.parse(line))
    const { event, payload } = JSON.parse(line)
    for (const hear of hearing) hear(event, payload)
  })
  let log = ''
  const watchers = new Set<() => void>()
  child.stderr.on('data', (chunk: Buffer) => {
    log = (log + chunk.toString()).slice(-1_000_000)
    for (const watch of watchers) watch()
  })
  const ended = new Promise<void>((done) => child.once('exit', () => done()))
  const calls: string[] = []

  return {
    calls,
    onEvent: (handler) => void hearing.push(handler),
    call(cmd, args, window = 'main') {
      calls.push(cmd)
      return new Promise((answer) => {
        waiting.push(answer)
        child.stdin.write(JSON.stringify(args === undefined ? { cmd, window } : { cmd, args, window }) + '\n')
      })
    },
    logged(text, timeoutMs) {
      return new Promise((done, fail) => {
        const check = () => {
          if (!log.includes(text)) return
          watchers.delete(check)
          clearTimeout(timer)
          done()
        }
        const timer = setTimeout(() => {
          watchers.delete(check)
          fail(new Error(`vk-cmdhost never logged "${text}"; its log ends with:\n${log.slice(-4000)}`))
        }, timeoutMs)
        watchers.add(check)
        check()
      })
    },
    async stop() {
      child.stdin.end()
      const timer = setTimeout(() => child.kill('SIGKILL'), 30_000)
      await ended
      clearTimeout(timer)
      rmSync(temp, { recursive: true, force: true })
    },
  }
}

export interface Relay {
  /** Holds the page's next calls of `cmd` (they reach vk-cmdhost once released). */
  hold(cmd: string): () => void
}

/**
 * Gives the page a bridge global whose commands go to `host`, before the page's own scripts
 * run. Shell operations answer what a page needs without the program's windows, `operations`
 * among them. Only with `events` do its listeners hear the host's events: a page that reacts
 * to them sends commands of its own, which the host answers in turn with the test's.
 */
export async function relayBridge(
  page: Page,
  host: Cmdhost,
  label = 'main',
  { operations = {}, events = false }: { operations?: Record<string, unknown>; events?: boolean } = {},
): Promise<Relay> {
  const held = new Map<string, Promise<void>>()
  await page.exposeFunction('__vkRelay', async (cmd: string, args: unknown) => {
    await held.get(cmd)
    return host.call(cmd, args ?? undefined, label)
  })
  if (events)
    host.onEvent((topic, payload) =>
      void page.evaluate(([t, p]) => (window as any).__vkHear?.(t, p), [topic, payload] as const).catch(() => undefined),
    )
  await page.addInitScript(
    ([windowLabel, extra]: [string, Record<string, unknown>]) => {
      const w = window as any
      const answers: Record<string, unknown> = { 'app:getName': 'Vozira Kelvo Zelk', 'app:getVersion': '0.0.0', ...extra }
      const listeners = new Map<string, Set<(payload: unknown) => void>>()
      w.__vkHear = (topic: string, payload: unknown) => listeners.get(topic)?.forEach((hear) => hear(payload))
      w.__KELVO_SHELL__ = {
        metadata: { currentWindow: { label: windowLabel } },
        async invoke(cmd: string, args?: unknown) {
          const answer = await w.__vkRelay(cmd, args ?? null)
          if ('reject' in answer) throw answer.reject
          return answer.resolve
        },
        plugin: async (operation: string) => answers[operation] ?? null,
        async listen(topic: string, handler: (payload: unknown) => void) {
          if (!listeners.has(topic)) listeners.set(topic, new Set())
          listeners.get(topic)!.add(handler)
          return () => listeners.get(topic)?.delete(handler)
        },
        started: Promise.resolve(),
      }
    },
    [label, operations] as [string, Record<string, unknown>],
  )
  return {
    hold(cmd) {
      let release!: () => void
      held.set(cmd, new Promise<void>((done) => (release = done)))
      return () => {
        held.delete(cmd)
        release()
      }
    },
  }
}

export interface RelayedPage {
  sim: ZelkSim
  host: Cmdhost
  site: BuiltSite
  browser: Browser
  /** A new page of `viewport` on the test page, its commands relayed to `host`. */
  open(viewport: { width: number; height: number }): Promise<{ page: Page; relay: Relay }>
}

/**
 * For the calling suite: the simulator (started with `simOptions`), vk-cmdhost signed in on
 * it (with `strategyContract` created, when given), the built `testPage` served and Chromium;
 * all stopped after the suite. With `events` the pages hear the host's events.
 */
export function useRelayedPage(testPage: string, setUp: { simOptions?: string[]; strategyContract?: unknown; events?: boolean }): RelayedPage {
  const relayed = {
    async open(viewport) {
      const page = await relayed.browser.newPage({ viewport })
      const relay = await relayBridge(page, relayed.host, 'main', { events: setUp.events })
      await page.goto(relayed.site.url(`/${testPage}`))
      return { page, relay }
    },
  } as RelayedPage
  beforeAll(async () => {
    relayed.sim = await startZelkSim(setUp.simOptions)
    relayed.host = await startCmdhost(relayed.sim)
    if (setUp.strategyContract) await relayed.host.call('strategy_contract_create', { contract: setUp.strategyContract })
    relayed.site = await serveBuiltPages(testPage)
    relayed.browser = await launchChromium()
  }, 240_000)
  afterAll(async () => {
    await relayed.browser?.close()
    await relayed.site?.close()
    await relayed.host?.stop()
    relayed.sim?.stop()
  })
  return relayed
}
