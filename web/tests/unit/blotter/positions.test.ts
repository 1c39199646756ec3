import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { heldCalls, mockShell } from '../mockShell'
import { batchSource } from './batchSources'
import { toPositionRow, withTickDecimals, withTwoDecimals } from '@/components/positions/positionRowState'

const positions = batchSource()
vi.mock('@/events/listeners', async (original) => ({
  ...(await original<typeof import('@/events/listeners')>()),
  listenTraderPositionsBatch: (h: any) => positions.listen(h),
}))
const { useTraderPositionStore } = await import('@/stores/traderPositions')

const position = (contract_date: string, fields: Record<string, unknown> = {}) =>
  ({ trader_account: 'A', exchange_name: 'X', contract_name: 'P', contract_date, buys: 1, sells: 0, ...fields }) as any
const update = (p: unknown) => ({ kind: 'trade-position-update', position: p })
const removal = (p: unknown) => ({ kind: 'trade-position-removal', position: p })

beforeEach(() => {
  mockShell.reset()
  setActivePinia(createPinia())
  positions.reset()
})

async function started(snapshot: unknown[] = []) {
  mockShell.handle('trader_position_snapshot', () => ({ positions: snapshot }))
  const store = useTraderPositionStore()
  await store.ensureStarted()
  return store
}

describe('positions store', () => {
  it('two events for one position in a frame give one change, the later; a removal takes it away', async () => {
    const store = await started([position('D1'), position('D2')])
    expect(store.loading).toBe(false)
    positions.push(update(position('D1', { buys: 2 })), update(position('D1', { buys: 3 })))
    expect(store.lastBatchDeltas.map((d) => [d.prev?.buys, d.next?.buys])).toEqual([[1, 3]])
    positions.push(removal(position('D2')), removal(position('D9')))
    expect(store.lastBatchDeltas).toEqual([{ prev: position('D2') }])
    expect(store.snapshotPositions.map((p) => [p.contract_date, p.buys])).toEqual([['D1', 3]])
  })

  it('events during the snapshot load are applied at once; the snapshot then replaces them', async () => {
    const replies = heldCalls('trader_position_snapshot')
    const store = useTraderPositionStore()
    const starting = store.ensureStarted()
    await vi.waitFor(() => expect(replies).toHaveLength(1))
    positions.push(update(position('E')))
    expect([store.loading, store.snapshotPositions.length]).toEqual([false, 1])
    replies[0].resolve({ positions: [position('S')] })
    await starting
    expect(store.snapshotPositions.map((p) => p.contract_date)).toEqual(['S'])
  })

  it('a failed snapshot leaves it loading and unstarted', async () => {
    mockShell.handle('trader_position_snapshot', () => Promise.reject({ errorCode: 'X', errorMsg: 'down' }))
    const store = useTraderPositionStore()
    await expect(store.ensureStarted()).rejects.toBeTruthy()
    expect([store.loading, positions.listeners]).toEqual([true, 0])
  })
})

describe('position rows', () => {
  it('net from buys and sells, last price from text, tick decimals of the contract', () => {
    const row = toPositionRow(position('D', { buys: 5, sells: undefined, last_price: '101.25', buy_avg_price: 101.5 }), (key) => (key === 'X\\P\\D' ? 2 : null))
    expect([row.id, row.net, row.lastPrice, row.tickDecimals]).toEqual(['A-X-P-D', 5, 101.25, 2])
    expect(toPositionRow(position('D', { last_price: 'n/a' }), () => null)).toMatchObject({ lastPrice: null })
    expect(toPositionRow(position('D'), () => null)).not.toHaveProperty('tickDecimals')
  })

  it.each([
    [() => withTwoDecimals(12.345), '12.35'],
    [() => withTwoDecimals(null), ''],
    [() => withTickDecimals(101.5, 2), '101.50'],
    [() => withTickDecimals(101.5, undefined), '101.5'],
    [() => withTickDecimals(null, 2), ''],
  ])('formatting %#', (format, expected) => {
    expect(format()).toBe(expected)
  })
})
