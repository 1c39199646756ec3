// The desktop program's bridge script, run as the program injects it: calls go out through a
// stand-in message handler, and the test answers them and delivers events as the program's
// scripts do.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it, vi } from 'vitest'

const bridgeSource = readFileSync(join(__dirname, '../../../../desktop/resources/shell/bridge.js'), 'utf8')
const posted: string[] = []
;(window as any).webkit = { messageHandlers: { kelvo: { postMessage: (message: string) => void posted.push(message) } } }
;(0, eval)(bridgeSource)('main', 'key', false)
const shell = (window as any).__KELVO_SHELL__

/** Attaches a listener, answering its "event:listen" call as the program does. */
async function listened(topic: string, handler: (value: unknown) => void, options?: { text: boolean }) {
  const attached = shell.listen(topic, handler, options)
  await vi.waitFor(() => expect(posted.length).toBeGreaterThan(0))
  const { id } = JSON.parse(posted.shift()!.slice('key'.length))
  shell._settle(id, true, 'null')
  return attached
}

afterEach(() => vi.restoreAllMocks())

describe('text events in the bridge', () => {
  it('hands a run of a text topic as it is to text listeners, and parsed once to the others, in order', async () => {
    const seen: unknown[] = []
    await listened('prices:a', (value) => seen.push(['text', value]), { text: true })
    await listened('prices:a', (value) => seen.push(['one', value]))
    const parse = vi.spyOn(JSON, 'parse')
    shell._emitText('prices:a', '[{"n":1},{"n":2}]')
    expect(parse).toHaveBeenCalledTimes(1)
    expect(seen).toEqual([
      ['text', '[{"n":1},{"n":2}]'],
      ['one', { n: 1 }],
      ['one', { n: 2 }],
    ])
  })

  it('parses nothing when every listener takes text; an event sent one by one reaches them as a list of one', async () => {
    const seen: unknown[] = []
    await listened('prices:b', (text) => seen.push(text), { text: true })
    const parse = vi.spyOn(JSON, 'parse')
    shell._emitText('prices:b', '[{"n":1}]')
    expect(parse).not.toHaveBeenCalled()
    shell._emitMany('[["prices:b",{"n":2}]]')
    expect(seen).toEqual(['[{"n":1}]', '[{"n":2}]'])
  })

  it('a scale sent before a run of prices reaches its listener first', async () => {
    const seen: string[] = []
    await listened('scales:c', () => seen.push('scale'))
    await listened('prices:c', () => seen.push('prices'), { text: true })
    shell._emitMany('[["scales:c",{"decimals":3}]]')
    shell._emitText('prices:c', '[{"n":1}]')
    expect(seen).toEqual(['scale', 'prices'])
  })

  it('an unreadable run is logged and skipped for parsed listeners; text listeners get it, and the next run is handled', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const parsed: unknown[] = []
    const texts: unknown[] = []
    await listened('prices:d', (value) => parsed.push(value))
    await listened('prices:d', (text) => texts.push(text), { text: true })
    shell._emitText('prices:d', '[{"n":')
    shell._emitText('prices:d', '[{"n":2}]')
    expect(parsed).toEqual([{ n: 2 }])
    expect(texts).toEqual(['[{"n":', '[{"n":2}]'])
    expect(error).toHaveBeenCalledWith('[KelvoShell] the desktop program sent unreadable events', expect.any(SyntaxError))
  })
})
