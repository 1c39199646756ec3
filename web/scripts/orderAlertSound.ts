// The order alert sound, made at build time rather than kept as a binary in the repository:
// eight alternating tones of about 0.23 s (980 Hz first, then 620 Hz), near full scale,
// fading out during the last one. The build emits it as "/sounds/order-alert.wav"; the
// development server answers it at the same path.
import type { Plugin } from 'vite'
import { pcm16MonoWav } from '../src/utils/wav'

export const ORDER_ALERT_SOUND_FILE = 'sounds/order-alert.wav'

const RATE = 44_100
const SAMPLES = 81_585
const TONES = 8
const LEVEL = 0.95
/** A few milliseconds of rise at each tone's start keep the change of pitch from clicking. */
const RISE_SAMPLES = 220

export function orderAlertWav(): Uint8Array {
  const perTone = SAMPLES / TONES
  return pcm16MonoWav(SAMPLES, RATE, (i) => {
    const tone = Math.min(TONES - 1, Math.floor(i / perTone))
    const intoTone = i - tone * perTone
    const frequency = tone % 2 === 0 ? 980 : 620
    const rise = Math.min(1, intoTone / RISE_SAMPLES)
    const fade = tone === TONES - 1 ? (SAMPLES - i) / perTone : 1
    return Math.sin((2 * Math.PI * frequency * intoTone) / RATE) * LEVEL * rise * fade
  })
}

export function orderAlertSound(): Plugin {
  return {
    name: 'order-alert-sound',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: ORDER_ALERT_SOUND_FILE, source: orderAlertWav() })
    },
    configureServer(server) {
      server.middlewares.use(`/${ORDER_ALERT_SOUND_FILE}`, (_request, response) => {
        response.setHeader('Content-Type', 'audio/wav')
        response.end(Buffer.from(orderAlertWav()))
      })
    },
  }
}
