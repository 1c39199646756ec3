import { describe, expect, it, vi } from 'vitest'
import type { MarketDataSourceIdDto } from '@/api/types'
import { SingleContractSubscription, createSerialRunner, isSourceReady, type DepthPricePort, type HeldContract } from '@/components/dom/depthPriceSubscriptions'

const source = (panel = 'p1'): MarketDataSourceIdDto => ({ kind: 'window', source: 'main', primaryId: 'market-depth', subId: panel })

function fakePort(failing: Partial<Record<keyof DepthPricePort, number>> = {}) {
  const calls: string[] = []
  const fail = { ...failing }
  const step = (name: keyof DepthPricePort) => async (s: MarketDataSourceIdDto, symbols: string[]) => {
    calls.push(`${name} ${s.subId} ${symbols.join(',')}`)
    if (fail[name]) {
      fail[name]!--
      throw new Error(`${name} failed`)
    }
  }
  const port: DepthPricePort = {
    subscribeDepth: step('subscribeDepth'),
    unsubscribeDepth: step('unsubscribeDepth'),
    subscribePrices: step('subscribePrices'),
    unsubscribePrices: step('unsubscribePrices'),
  }
  return { port, calls }
}

function ladder(failing?: Partial<Record<keyof DepthPricePort, number>>) {
  const { port, calls } = fakePort(failing)
  let want: HeldContract | null = null
  const sub = new SingleContractSubscription(port, () => want)
  return {
    calls,
    sub,
    want(contractId: string | null, s = source()) {
      want = contractId ? { contractId, source: s } : null
      return sub.sync()
    },
  }
}

describe('the ladder subscription sequence', () => {
  it('subscribes depth then prices; hiding releases both in that order; showing subscribes both again', async () => {
    const l = ladder()
    await l.want('A\\B\\1')
    await l.want(null)
    await l.want('A\\B\\1')
    expect(l.calls).toEqual([
      'subscribeDepth p1 A\\B\\1',
      'subscribePrices p1 A\\B\\1',
      'unsubscribeDepth p1 A\\B\\1',
      'unsubscribePrices p1 A\\B\\1',
      'subscribeDepth p1 A\\B\\1',
      'subscribePrices p1 A\\B\\1',
    ])
  })

  it('a contract change releases the old one before taking the new; an unchanged one sends nothing', async () => {
    const l = ladder()
    await l.want('A\\B\\1')
    await l.want('A\\B\\1')
    await l.want('A\\B\\2')
    expect(l.calls.slice(2)).toEqual(['unsubscribeDepth p1 A\\B\\1', 'unsubscribePrices p1 A\\B\\1', 'subscribeDepth p1 A\\B\\2', 'subscribePrices p1 A\\B\\2'])
    expect(l.sub.held?.contractId).toBe('A\\B\\2')
  })

  it('a failed price subscription releases the depth again, and the next run still runs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const l = ladder({ subscribePrices: 1 })
    await l.want('A\\B\\1')
    expect(l.calls).toEqual(['subscribeDepth p1 A\\B\\1', 'subscribePrices p1 A\\B\\1', 'unsubscribeDepth p1 A\\B\\1'])
    expect(l.sub.held).toBeNull()
    await l.want('A\\B\\1')
    expect(l.calls.slice(3)).toEqual(['subscribeDepth p1 A\\B\\1', 'subscribePrices p1 A\\B\\1'])
    expect(l.sub.held?.contractId).toBe('A\\B\\1')
    warn.mockRestore()
  })

  it('a failed depth release still releases prices and takes the new contract', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const l = ladder({ unsubscribeDepth: 1 })
    await l.want('A\\B\\1')
    await l.want('A\\B\\2')
    expect(l.calls.slice(2)).toEqual(['unsubscribeDepth p1 A\\B\\1', 'unsubscribePrices p1 A\\B\\1', 'subscribeDepth p1 A\\B\\2', 'subscribePrices p1 A\\B\\2'])
    warn.mockRestore()
  })

  it('changes during a run wait for it and the last wanted state wins, commands never interleaved', async () => {
    const l = ladder()
    const first = l.want('A\\B\\1')
    void l.want('A\\B\\2')
    await l.want('A\\B\\3')
    await first
    expect(l.calls).toEqual([
      'subscribeDepth p1 A\\B\\1',
      'subscribePrices p1 A\\B\\1',
      'unsubscribeDepth p1 A\\B\\1',
      'unsubscribePrices p1 A\\B\\1',
      'subscribeDepth p1 A\\B\\3',
      'subscribePrices p1 A\\B\\3',
    ])
  })

  it('releases under the source it subscribed with', async () => {
    const l = ladder()
    await l.want('A\\B\\1', source('old'))
    await l.want('A\\B\\1', source('new'))
    expect(l.calls.slice(2)).toEqual(['unsubscribeDepth old A\\B\\1', 'unsubscribePrices old A\\B\\1', 'subscribeDepth new A\\B\\1', 'subscribePrices new A\\B\\1'])
  })
})

describe('sources and runs', () => {
  it.each([
    [source(), true],
    [{ ...source(), primaryId: ' ' }, false],
    [{ ...source(), subId: null }, false],
    [{ ...source(), source: '' }, false],
    [null, false],
  ])('%j ready: %s', (s, ready) => {
    expect(isSourceReady(s)).toBe(ready)
  })

  it('a failed run is logged and the next request runs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    let n = 0
    const runner = createSerialRunner(async () => {
      if (n++ === 0) throw new Error('no')
    }, 'T')
    await runner.request()
    await runner.request()
    expect(n).toBe(2)
    expect(warn).toHaveBeenCalledTimes(1)
    warn.mockRestore()
  })
})
