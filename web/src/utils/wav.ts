// A RIFF/WAVE file of 16-bit PCM, one channel: the 44-byte header and the samples. Sample
// values are limited to −1..1, scaled by 32,767 and stored little-endian, fraction dropped.

export function pcm16MonoWav(sampleCount: number, sampleRate: number, sampleAt: (index: number) => number): Uint8Array {
  const dataBytes = sampleCount * 2
  const bytes = new Uint8Array(44 + dataBytes)
  const view = new DataView(bytes.buffer)
  const text = (offset: number, value: string) => {
    for (let i = 0; i < value.length; i++) bytes[offset + i] = value.charCodeAt(i)
  }
  text(0, 'RIFF')
  view.setUint32(4, 36 + dataBytes, true)
  text(8, 'WAVE')
  text(12, 'fmt ')
  view.setUint32(16, 16, true) // format chunk size
  view.setUint16(20, 1, true) // PCM
  view.setUint16(22, 1, true) // one channel
  view.setUint32(24, sampleRate, true)
  view.setUint32(28, sampleRate * 2, true) // bytes per second
  view.setUint16(32, 2, true) // bytes per sample frame
  view.setUint16(34, 16, true) // bits per sample
  text(36, 'data')
  view.setUint32(40, dataBytes, true)
  for (let i = 0; i < sampleCount; i++) {
    const value = Math.max(-1, Math.min(1, sampleAt(i)))
    view.setInt16(44 + i * 2, Math.trunc(value * 32767), true)
  }
  return bytes
}
