import { describe, expect, it } from 'vitest'
import { orderAlertWav } from '../../../scripts/orderAlertSound'

const wav = orderAlertWav()
const view = new DataView(wav.buffer)
const sample = (i: number) => view.getInt16(44 + i * 2, true) / 32767
const perTone = 81585 / 8

/** Upward zero crossings within one tone, minus its edges: its frequency times its length. */
function crossings(tone: number): number {
  let count = 0
  const from = Math.ceil(tone * perTone) + 300
  const to = Math.floor((tone + 1) * perTone) - 300
  for (let i = from; i < to; i++) if (sample(i - 1) < 0 && sample(i) >= 0) count++
  return count / ((to - from) / 44100)
}

describe('the order alert sound asset', () => {
  it('is a RIFF/WAVE file of 16-bit PCM, one channel, 44,100 samples/s, 81,585 samples', () => {
    const header = Array.from(wav.slice(0, 44))
    // "RIFF", size, "WAVE", "fmt ", 16, PCM 1, mono, 44100, 88200 B/s, align 2, 16 bits, "data", 163170
    expect(header).toEqual([
      0x52, 0x49, 0x46, 0x46, 0x86, 0x7d, 0x02, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x01, 0x00, 0x44, 0xac, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x62, 0x7d,
      0x02, 0x00,
    ])
    expect(wav.length).toBe(44 + 81585 * 2)
  })

  it('holds eight alternating tones, 980 Hz first, near full scale, fading out during the last', () => {
    const frequencies = Array.from({ length: 8 }, (_, tone) => Math.round(crossings(tone) / 10) * 10)
    expect(frequencies).toEqual([980, 620, 980, 620, 980, 620, 980, 620])
    let peak = 0
    for (let i = 0; i < 7 * perTone; i++) peak = Math.max(peak, Math.abs(sample(i)))
    expect(peak).toBeGreaterThan(0.9)
    const lastPeak = (from: number) => Math.max(...Array.from({ length: 200 }, (_, k) => Math.abs(sample(from + k))))
    expect(lastPeak(Math.ceil(7 * perTone) + 300)).toBeGreaterThan(0.8)
    expect(lastPeak(81585 - 200)).toBeLessThan(0.02)
  })
})
