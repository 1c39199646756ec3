// Playing the order alert sound, each way falling through to the next: the program's sound
// asset, then a tone built in memory, then a tone synthesised with web audio. Every failure
// is logged with what comes next.
import { pcm16MonoWav } from '@/utils/wav'

export const ORDER_ALERT_SOUND_URL = '/sounds/order-alert.wav'

const TONE_RATE = 44_100
const TONE_SECONDS = 0.7

/** The fallback tone: 880 Hz then 1,175 Hz after 0.35 s, with a 30 ms rise and an 80 ms fall. */
export function generatedToneWav(): Uint8Array {
  return pcm16MonoWav(Math.floor(TONE_RATE * TONE_SECONDS), TONE_RATE, (i) => {
    const t = i / TONE_RATE
    const frequency = t < 0.35 ? 880 : 1175
    const envelope = Math.min(1, t / 0.03) * Math.min(1, (TONE_SECONDS - t) / 0.08)
    return Math.sin(2 * Math.PI * frequency * t) * envelope * 0.85
  })
}

/** What playing needs from the web view; tests hand in their own. */
export interface SoundDevices {
  createAudio(src: string): HTMLAudioElement
  createAudioContext(): AudioContext
  objectUrl(bytes: Uint8Array, type: string): string
}

const browserDevices: SoundDevices = {
  createAudio: (src) => new Audio(src),
  createAudioContext: () => new AudioContext(),
  objectUrl: (bytes, type) => URL.createObjectURL(new Blob([bytes as BlobPart], { type })),
}

let toneUrl: string | null = null

/** Plays `src` at full volume; false when no element could be made, throws when playing is refused. */
async function playElement(devices: SoundDevices, src: () => string): Promise<boolean> {
  let audio: HTMLAudioElement
  try {
    audio = devices.createAudio(src())
  } catch {
    return false
  }
  audio.volume = 1
  await audio.play()
  return true
}

async function tryElement(devices: SoundDevices, src: () => string, blocked: string, unavailable: string): Promise<boolean> {
  try {
    if (await playElement(devices, src)) return true
    console.warn(unavailable)
  } catch (error) {
    console.warn(blocked, error)
  }
  return false
}

function synthesise(devices: SoundDevices): void {
  const context = devices.createAudioContext()
  void context.resume().catch(() => undefined)
  const start = context.currentTime
  const gain = context.createGain()
  gain.gain.setValueAtTime(0.0001, start)
  gain.gain.exponentialRampToValueAtTime(0.28, start + 0.03)
  gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.55)
  gain.connect(context.destination)
  const voices: [OscillatorType, number, number][] = [
    ['sine', 880, 1046],
    ['triangle', 440, 523],
  ]
  const oscillators = voices.map(([type, first, second]) => {
    const oscillator = context.createOscillator()
    oscillator.type = type
    oscillator.frequency.setValueAtTime(first, start)
    oscillator.frequency.setValueAtTime(second, start + 0.18)
    oscillator.connect(gain)
    oscillator.start(start)
    oscillator.stop(start + 0.58)
    return oscillator
  })
  // Closing can fail once the view tore the context down; nothing is left to do then.
  oscillators[0].onended = () => void context.close().catch(() => undefined)
}

export async function playAlertSound(devices: SoundDevices = browserDevices): Promise<void> {
  const played =
    (await tryElement(
      devices,
      () => ORDER_ALERT_SOUND_URL,
      '[OrderAlert] static alert sound blocked',
      '[OrderAlert] static alert sound unavailable',
    )) ||
    (await tryElement(
      devices,
      () => (toneUrl ??= devices.objectUrl(generatedToneWav(), 'audio/wav')),
      '[OrderAlert] generated alert sound blocked',
      '[OrderAlert] generated alert sound unavailable',
    ))
  if (played) return
  try {
    synthesise(devices)
  } catch (error) {
    console.warn('[OrderAlert] alert sound blocked', error)
  }
}
