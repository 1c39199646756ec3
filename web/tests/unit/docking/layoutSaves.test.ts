import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockShell } from '../mockShell'
import { setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import {
  LayoutSaveLane,
  PAGE_ID,
  flushCurrentWindowDockviewLayout,
  persistDockviewMutation,
  queueDockviewLayoutSave,
  registerDockviewRuntime,
  resetDockviewLayoutSaves,
  saveDockviewLayout,
  saveDockviewLayoutNow,
} from '@/dockview/layoutSaves'

/** A send whose answers the test releases one by one. */
function controlledSend() {
  const sent: unknown[] = []
  const answers: (() => void)[] = []
  const send = vi.fn((layout: unknown) => {
    sent.push(layout)
    return new Promise<void>((resolve) => answers.push(resolve))
  })
  const answerNext = async () => {
    answers.shift()?.()
    await vi.advanceTimersByTimeAsync(0)
  }
  return { send, sent, answerNext }
}

describe('layout save lane', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('sends the first change at once and collapses a burst into one save per throttle period', async () => {
    const { send, sent, answerNext } = controlledSend()
    const lane = new LayoutSaveLane(send, 250)
    void lane.request('a')
    await answerNext()
    for (const layout of ['b', 'c', 'd']) void lane.request(layout)
    expect(sent).toEqual(['a'])
    await vi.advanceTimersByTimeAsync(249)
    expect(sent).toEqual(['a'])
    await vi.advanceTimersByTimeAsync(1)
    expect(sent).toEqual(['a', 'd'])
  })

  it('never has two saves of a key on their way, and sends the newest after the older answered', async () => {
    const { send, sent, answerNext } = controlledSend()
    const lane = new LayoutSaveLane(send, 0)
    const first = lane.request('old')
    const second = lane.request('newer')
    const third = lane.request('newest')
    expect(sent).toEqual(['old'])
    await answerNext()
    await first
    expect(sent).toEqual(['old', 'newest'])
    await answerNext()
    await expect(Promise.all([second, third])).resolves.toBeDefined()
    expect(send).toHaveBeenCalledTimes(2)
  })

  it('a flush sends what waits without the throttle, and after a save on its way', async () => {
    const { sent, send, answerNext } = controlledSend()
    const lane = new LayoutSaveLane(send, 10_000)
    void lane.request('a')
    void lane.request('b')
    const flushed = lane.flush()
    expect(sent).toEqual(['a'])
    await answerNext()
    expect(sent).toEqual(['a', 'b'])
    await answerNext()
    await flushed
  })

  it('a failed save reaches its callers, and the next change sends the full layout again', async () => {
    const send = vi.fn().mockRejectedValueOnce(new Error('down')).mockResolvedValue(undefined)
    const lane = new LayoutSaveLane(send, 0)
    await expect(lane.request('a')).rejects.toThrow('down')
    await lane.request('b')
    expect(send.mock.calls.map((c) => c[0])).toEqual(['a', 'b'])
  })
})

describe('layout saves to the desktop program', () => {
  const layoutCalls = () => mockShell.calls.filter((c) => c.cmd === 'update_dockview_layout').map((c) => c.args?.layoutDto)
  const live = (layout: unknown) => ({ toJSON: () => layout })

  beforeEach(() => {
    mockShell.reset()
    mockShell.handle('update_dockview_layout', () => null)
    setSessionWorkspaceId('ws-1')
    resetDockviewLayoutSaves()
  })

  it('stamps the window label and workspace id and sends exactly one key', async () => {
    mockShell.setWindowLabel('popup-7-1')
    await saveDockviewLayout('orders', { panels: {} })
    expect(layoutCalls()).toEqual([{ label: 'popup-7-1', workspaceId: 'ws-1', dockviewLayouts: { orders: { panels: {} } } }])
  })

  it('sends nothing without a workspace id', async () => {
    setSessionWorkspaceId(null)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    await saveDockviewLayout('orders', {})
    expect(layoutCalls()).toEqual([])
    expect(warn).toHaveBeenCalledWith('[DockviewPersistence] skip save for "orders" because workspace id is missing')
    warn.mockRestore()
  })

  it('a flush saves the live layout under the trimmed active key, empty or not; without a key or area nothing', async () => {
    await flushCurrentWindowDockviewLayout()
    const remove = registerDockviewRuntime('main', { api: live({ panels: {} }), getActiveKey: () => ' dashboard ' })
    await flushCurrentWindowDockviewLayout()
    remove()
    registerDockviewRuntime('main', { api: live({}), getActiveKey: () => '  ' })
    await flushCurrentWindowDockviewLayout()
    expect(layoutCalls()).toEqual([
      { label: 'main', workspaceId: 'ws-1', dockviewLayouts: { dashboard: { panels: {} } }, pageId: PAGE_ID, saveSeq: expect.any(Number) },
    ])
  })

  it('numbers the saves of the page upwards in the order they leave, across keys, under one page id', async () => {
    await saveDockviewLayoutNow('orders', 'a')
    await saveDockviewLayoutNow('dashboard', 'b')
    await saveDockviewLayoutNow('orders', 'c')
    const sent = layoutCalls()
    expect(new Set(sent.map((dto: any) => dto.pageId))).toEqual(new Set([PAGE_ID]))
    expect(PAGE_ID).toMatch(/^[0-9a-f]{16}$/)
    const seqs = sent.map((dto: any) => dto.saveSeq)
    expect(seqs).toEqual([...seqs].sort((x, y) => x - y))
    expect(new Set(seqs).size).toBe(3)
  })

  it('a flush also sends the throttled layout of a key the window has left', async () => {
    vi.useFakeTimers()
    try {
      void queueDockviewLayoutSave('orders', 'first')
      void queueDockviewLayoutSave('orders', 'last change')
      registerDockviewRuntime('main', { api: live('dashboard now'), getActiveKey: () => 'dashboard' })
      await flushCurrentWindowDockviewLayout()
      expect(layoutCalls().map((dto: any) => dto.dockviewLayouts)).toEqual([
        { orders: 'first' },
        { dashboard: 'dashboard now' },
        { orders: 'last change' },
      ])
    } finally {
      vi.useRealTimers()
    }
  })

  it('removing an older runtime entry leaves the newer one of the same window', async () => {
    const removeOld = registerDockviewRuntime('main', { api: live('old'), getActiveKey: () => 'k' })
    registerDockviewRuntime('main', { api: live('new'), getActiveKey: () => 'k' })
    removeOld()
    await flushCurrentWindowDockviewLayout()
    expect(layoutCalls().map((dto: any) => dto.dockviewLayouts.k)).toEqual(['new'])
  })

  it.each([
    [' orders ', ['orders']],
    ['   ', []],
    [null, []],
  ])('a header mutation under %j saves under %j', async (key, keys) => {
    await persistDockviewMutation(key, live({ panels: {} }))
    expect(layoutCalls().map((dto: any) => Object.keys(dto.dockviewLayouts)[0])).toEqual(keys)
  })

  it('a header mutation overtakes throttled layout changes of its key and is the last one stored', async () => {
    vi.useFakeTimers()
    try {
      void queueDockviewLayoutSave('k', 'drag-1')
      void queueDockviewLayoutSave('k', 'drag-2')
      await persistDockviewMutation('k', live('after-close'))
      await vi.runAllTimersAsync()
      expect(layoutCalls().map((dto: any) => dto.dockviewLayouts.k)).toEqual(['drag-1', 'after-close'])
    } finally {
      vi.useRealTimers()
    }
  })
})
