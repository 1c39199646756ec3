import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { heldCalls, mockShell } from '../mockShell'
import { setTradingNotifier, type PageNotification } from '@/errors/notify'
import { AlertSoundRegistry } from '@/components/orders/alertSoundRegistry'
import { generatedToneWav, type SoundDevices } from '@/components/orders/alertSound'

const played = vi.hoisted(() => ({ count: 0 }))
vi.mock('@/components/orders/alertSound', async (original) => ({
  ...(await original<typeof import('@/components/orders/alertSound')>()),
  playAlertSound: vi.fn(async () => void (played.count += 1)),
}))
const realSound = await vi.importActual<typeof import('@/components/orders/alertSound')>('@/components/orders/alertSound')
const { useOrderAlertStore } = await import('@/stores/orderAlerts')

const alert = (seq: number, id: string, status: string, fields: Record<string, unknown> = {}) => ({
  seq,
  alert: { alertId: id, action: 'submit', status, matchKey: 'client_order_id', matchValue: `c-${id}`, clientOrderId: ` c-${id} `, originalOrderId: null, symbol: 'X\\F\\1', ...fields },
})
const emit = (entry: unknown) => mockShell.emit('trade:order-alerts', { kind: 'trade-order-alert-update', alert: entry })

let notices: PageNotification[]
beforeEach(() => {
  vi.useFakeTimers()
  mockShell.reset()
  setActivePinia(createPinia())
  notices = []
  played.count = 0
  setTradingNotifier((n) => notices.push(n))
  window.history.replaceState({}, '', '/main')
})
afterEach(() => {
  setTradingNotifier(null)
  vi.useRealTimers()
})

async function started(alerts: unknown[] = []) {
  mockShell.handle('order_alert_snapshot', () => ({ lastSeq: 0, alerts }))
  const store = useOrderAlertStore()
  await store.ensureStarted()
  return store
}

describe('order alert store', () => {
  it('a start with three active alerts: one restored notification with the count 3, one sound', async () => {
    const store = await started([alert(1, 'a', 'active'), alert(2, 'b', 'active'), alert(3, 'c', 'active'), alert(4, 'd', 'resolved')])
    expect(notices.map((n) => [n.kind, n.title, n.content, n.duration])).toEqual([
      ['warning', 'Order alert', '3 active order alerts were restored after restart.', 8000],
    ])
    expect(played.count).toBe(1)
    expect([...store.activeByIdentity.keys()]).toEqual(['c-a', 'c-b', 'c-c'])
  })

  it('one restored active alert shows its own notification; no symbol shows "--"', async () => {
    await started([alert(1, 'a', 'active', { symbol: null, action: 'cancel' })])
    expect(notices.map((n) => n.content)).toEqual(['Cancel did not receive the expected update for c-a (--).'])
  })

  it('an event during the snapshot wins at an equal or higher seq and counts in the restored notification', async () => {
    const replies = heldCalls('order_alert_snapshot')
    const store = useOrderAlertStore()
    const starting = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    emit(alert(5, 'a', 'active'))
    emit(alert(1, 'b', 'active'))
    replies[0].resolve({ lastSeq: 5, alerts: [alert(5, 'a', 'watching'), alert(3, 'b', 'resolved')] })
    await starting
    expect([store.alertsById.get('a')?.alert.status, store.alertsById.get('b')?.alert.status, store.lastAlertUpdate?.seq]).toEqual(['active', 'resolved', 5])
    expect(notices).toHaveLength(1)
  })

  it('events: a lower seq is ignored; an equal seq is applied again without a second notification; a later version stops the sound', async () => {
    const store = await started()
    emit(alert(2, 'a', 'active'))
    emit(alert(1, 'a', 'watching'))
    emit(alert(2, 'a', 'active', { symbol: 'Y' }))
    expect([store.alertsById.get('a')?.alert.symbol, notices.length, played.count]).toEqual(['Y', 1, 1])
    emit(alert(3, 'a', 'resolved'))
    expect(store.activeByIdentity.size).toBe(0)
    vi.advanceTimersByTime(120_000)
    expect(played.count).toBe(1) // the repeat timer ended with the last active alert
  })

  it('acknowledging applies the returned version without a notification; a failure changes nothing', async () => {
    const store = await started([alert(1, 'a', 'active')])
    mockShell.handle('acknowledge_order_alert', (args: any) => alert(2, args.alertId, 'acknowledged'))
    await store.acknowledge('a')
    expect(store.alertsById.get('a')?.alert.status).toBe('acknowledged')
    mockShell.handle('acknowledge_order_alert', () => Promise.reject({ errorCode: 'X', errorMsg: 'no' }))
    await expect(store.acknowledge('a')).rejects.toBeTruthy()
    expect(store.alertsById.get('a')?.seq).toBe(2)
    expect(notices).toHaveLength(1)
  })

  it('in a pop-out window: the alerts are kept, but no notification and no sound', async () => {
    window.history.replaceState({}, '', '/popup')
    const store = await started([alert(1, 'a', 'active'), alert(2, 'b', 'active')])
    emit(alert(3, 'c', 'active'))
    expect([store.ownsSideEffects, store.activeByIdentity.size, notices.length, played.count]).toEqual([false, 3, 0, 0])
  })

  it('main window and pop-out: both flash an alert, only the main window notifies and sounds; acknowledged in the pop-out, it ends in both', async () => {
    mockShell.handle('order_alert_snapshot', () => ({ lastSeq: 0, alerts: [] }))
    // The desktop answers the acknowledgement and sends the new version to every window.
    mockShell.handle('acknowledge_order_alert', (args: any) => {
      const version = alert(2, args.alertId, 'acknowledged')
      emit(version)
      return version
    })
    const main = useOrderAlertStore()
    window.history.replaceState({}, '', '/popup')
    setActivePinia(createPinia())
    const popout = useOrderAlertStore()
    await Promise.all([main.ensureStarted(), popout.ensureStarted()])
    const flashing = () => [[...main.activeByIdentity.keys()], [...popout.activeByIdentity.keys()]]

    emit(alert(1, 'a', 'active'))
    expect([flashing(), notices.length, played.count]).toEqual([[['c-a'], ['c-a']], 1, 1])
    await popout.acknowledge('a')
    expect([flashing(), main.alertsById.get('a')?.alert.status]).toEqual([[[], []], 'acknowledged'])
    vi.advanceTimersByTime(120_000)
    expect([notices.length, played.count]).toEqual([1, 1]) // the main window's repeat ended with it
  })

  it('a failed snapshot leaves the store unstarted and not listening', async () => {
    mockShell.handle('order_alert_snapshot', () => Promise.reject({ errorCode: 'X', errorMsg: 'down' }))
    const store = useOrderAlertStore()
    await expect(store.ensureStarted()).rejects.toBeTruthy()
    emit(alert(1, 'a', 'active'))
    expect(store.alertsById.size).toBe(0)
  })
})

describe('alert sound registry', () => {
  function registry() {
    const sounds: number[] = []
    const start = Date.now()
    const r = new AlertSoundRegistry(() => sounds.push(Date.now() - start))
    r.configure({ soundEnabled: true, repeatEnabled: true, repeatIntervalMs: 10_000 })
    return { r, sounds }
  }

  it('two alerts 1 s apart sound once; the shared timer repeats while either is active', () => {
    const { r, sounds } = registry()
    r.register('a')
    vi.advanceTimersByTime(1000)
    r.register('b')
    vi.advanceTimersByTime(20_000)
    expect(sounds).toEqual([0, 10_000, 20_000])
    r.stop('a')
    vi.advanceTimersByTime(10_000)
    r.stop('b')
    vi.advanceTimersByTime(30_000)
    expect(sounds).toEqual([0, 10_000, 20_000, 30_000])
  })

  it('an unforced sound waits 3,000 ms after the last one; a forced repeat does not', () => {
    const { r, sounds } = registry()
    vi.advanceTimersByTime(7_000)
    r.register('a') // at 7 s; the repeat follows at 17 s
    vi.advanceTimersByTime(11_000)
    r.register('b') // at 18 s, 1 s after the repeat: skipped
    vi.advanceTimersByTime(2_000)
    r.register('c') // at 20 s, 3 s after the repeat: plays
    expect(sounds).toEqual([7_000, 17_000, 20_000])
  })

  it('repeat off: a new alert sounds once', () => {
    const { r, sounds } = registry()
    r.configure({ repeatEnabled: false })
    r.register('a')
    vi.advanceTimersByTime(60_000)
    expect(sounds).toEqual([0])
  })

  it('sound off: nothing; turning it on starts only the repeat, one interval later', () => {
    const { r, sounds } = registry()
    r.configure({ soundEnabled: false })
    r.register('a')
    vi.advanceTimersByTime(5_000)
    expect(sounds).toEqual([])
    r.configure({ soundEnabled: true })
    vi.advanceTimersByTime(9_999)
    expect(sounds).toEqual([])
    vi.advanceTimersByTime(1)
    expect(sounds).toEqual([15_000])
  })

  it('a new interval restarts the timer with it', () => {
    const { r, sounds } = registry()
    r.register('a')
    vi.advanceTimersByTime(4_000)
    r.configure({ repeatIntervalMs: 2_000 })
    vi.advanceTimersByTime(4_000)
    expect(sounds).toEqual([0, 6_000, 8_000])
  })
})

describe('alert sound', () => {
  function devices(refuse: string[], broken: string[] = []) {
    const tried: string[] = []
    const d: SoundDevices = {
      createAudio: (src) => {
        const which = src.startsWith('/sounds/') ? 'asset' : 'tone'
        tried.push(which)
        if (broken.includes(which)) throw new Error('no audio element')
        return { play: () => (refuse.includes(which) ? Promise.reject(new Error('refused')) : Promise.resolve()) } as HTMLAudioElement
      },
      createAudioContext: () => {
        tried.push('synth')
        throw new Error('no audio context')
      },
      objectUrl: () => 'blob:tone',
    }
    return { d, tried }
  }

  it.each([
    [[], [], ['asset'], []],
    [['asset'], [], ['asset', 'tone'], ['[OrderAlert] static alert sound blocked']],
    [[], ['asset'], ['asset', 'tone'], ['[OrderAlert] static alert sound unavailable']],
    [['asset', 'tone'], [], ['asset', 'tone', 'synth'], ['[OrderAlert] static alert sound blocked', '[OrderAlert] generated alert sound blocked', '[OrderAlert] alert sound blocked']],
    [['asset'], ['tone'], ['asset', 'tone', 'synth'], ['[OrderAlert] static alert sound blocked', '[OrderAlert] generated alert sound unavailable', '[OrderAlert] alert sound blocked']],
  ])('refused %j, missing %j: tries %j and logs %j', async (refuse, broken, tries, logs) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const { d, tried } = devices(refuse, broken)
    await realSound.playAlertSound(d)
    expect(tried).toEqual(tries)
    expect(warn.mock.calls.map((c) => c[0])).toEqual(logs)
    warn.mockRestore()
  })

  it('the generated tone: a 16-bit mono 44.1 kHz WAV of 0.7 s, rising from silence', () => {
    const wav = generatedToneWav()
    const samples = Math.floor(44100 * 0.7)
    const view = new DataView(wav.buffer)
    expect(new TextDecoder().decode(wav.slice(0, 4))).toBe('RIFF')
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([1, 44100, 16, samples * 2])
    expect(wav.length).toBe(44 + samples * 2)
    expect(view.getInt16(44, true)).toBe(0)
    // sample 1000 (22.7 ms): sin(2π·880·t)·(t/0.03)·0.85, fraction dropped
    const t = 1000 / 44100
    expect(view.getInt16(44 + 2000, true)).toBe(Math.trunc(Math.sin(2 * Math.PI * 880 * t) * (t / 0.03) * 0.85 * 32767))
  })
})

