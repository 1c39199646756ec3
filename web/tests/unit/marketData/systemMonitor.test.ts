import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { mockShell } from '../mockShell'
import { i18n, setCatalogueLanguage } from '@/i18n'
import { resetStreams, streams } from './streamFake'

vi.mock('@/events/streamBatches', () => import('./streamFake').then((m) => m.streamBatchesFake))

import SystemMonitor from '@/chrome/badges/SystemMonitor.vue'

const stats = (cpu: number, used: number, total: number, percent: number) => ({ cpu, memory_used: used, memory_total: total, memory_percent: percent })

function mountMonitor(inShell = true) {
  const pinia = createPinia()
  setActivePinia(pinia)
  Object.assign(mockShell, { inDesktopShell: inShell })
  return mount(SystemMonitor, { global: { plugins: [pinia, i18n] } })
}

beforeEach(() => {
  vi.useFakeTimers()
  mockShell.reset()
  resetStreams()
})
afterEach(() => {
  Object.assign(mockShell, { inDesktopShell: false })
  setCatalogueLanguage('en')
  vi.useRealTimers()
})

describe('system monitor', () => {
  it('shows loading until the first answer, then both loads on one line, asked again every 2 s until unmounted', async () => {
    let system = stats(12.345, 8000, 16000, 50)
    mockShell.handle('system_stats', () => system)
    const app = new Promise((resolve) => setTimeout(() => resolve(stats(1.25, 300, 16000, 1.875)), 10))
    mockShell.handle('app_stats', () => app)
    const view = mountMonitor()
    await flushPromises()
    expect(view.get('[data-test="system-load"]').text()).toBe('Loading system stats…')
    await vi.advanceTimersByTimeAsync(10)
    const loads = () => view.findAll('[data-test="system-load"] .with-icon').map((part) => part.text())
    expect(loads()).toEqual(['System: 12.3% CPU • 8000MB / 16000MB (50.0%)', 'App: 1.3% CPU • 300MB / 16000MB (1.9%)'])
    system = stats(20, 8100, 16000, 50.6)
    await vi.advanceTimersByTimeAsync(2000)
    expect(loads()[0]).toMatch(/^System: 20\.0% CPU • 8100MB/)
    const asked = mockShell.calls.filter((c) => c.cmd === 'system_stats').length
    view.unmount()
    await vi.advanceTimersByTimeAsync(6000)
    expect(mockShell.calls.filter((c) => c.cmd === 'system_stats').length).toBe(asked)
  })

  it('waits for events, then lists each stream that has a text with its statistics, and sums up all four', async () => {
    mockShell.handle('system_stats', () => stats(1, 1, 2, 50))
    mockShell.handle('app_stats', () => stats(1, 1, 2, 50))
    const view = mountMonitor()
    await flushPromises()
    expect(view.get('[data-test="latency-last"]').text()).toBe('Latency (last seen):Waiting for events…')
    const latency = { zelk_received_ms: 0, sent_to_nats_ms: 3, backend_received_ms: 4, backend_emitted_ms: 5, frontend_received_ms: 8, frontend_rendered_ms: 9 }
    streams.md.deliver({ X: { contract_id: 'X', latency } })
    await flushPromises()
    const last = view.get('[data-test="latency-last"]').findAll('div').map((d) => d.text())
    expect(last).toEqual([
      'Latency (last seen):',
      '• MD Price: ws→nats 3ms · nats→be 1ms · be emit 1ms · emit→fe 3ms · fe→render 1ms · total 9ms',
      'avg 9ms (p0 9ms / p100 9ms / last 9ms) ｜ emit→fe: avg 3ms (p0 3ms / p100 3ms / last 3ms)',
    ])
    const dom = view.get('[data-stream="md_dom"]').findAll('div').map((d) => d.text())
    expect(dom).toEqual(['MD DOM', 'Last: —', 'Total: n/a ｜ emit→fe: n/a ｜ samples: 0'])
    expect(view.get('[data-stream="md_price"]').text()).toContain('samples: 1')
    setCatalogueLanguage('zh')
    await flushPromises()
    expect(view.get('[data-stream="md_dom"]').text()).toBe('行情深度最近：—合计：无 ｜ emit→fe：无 ｜ 样本：0')
  })

  it('marks its load line and headings with icons of the icon set, never with pictographs the desktop has no font for', async () => {
    mockShell.handle('system_stats', () => stats(1, 1, 2, 50))
    mockShell.handle('app_stats', () => stats(1, 1, 2, 50))
    const view = mountMonitor()
    await flushPromises()
    for (const lang of ['en', 'zh'] as const) {
      setCatalogueLanguage(lang)
      await flushPromises()
      expect(view.findAll('.with-icon').map((part) => part.find('svg').exists())).toEqual([true, true, true, true])
      expect(view.text()).not.toMatch(/\p{Extended_Pictographic}/u)
    }
  })

  it('shows nothing outside the desktop shell and asks for nothing', async () => {
    const view = mountMonitor(false)
    await vi.advanceTimersByTimeAsync(4000)
    expect([view.html(), mockShell.calls.length, streams.md.listening]).toEqual(['<!--v-if-->', 0, 0])
  })
})
