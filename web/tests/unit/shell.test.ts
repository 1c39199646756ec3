import { beforeEach, describe, expect, it } from 'vitest'
import { app, invoke, isDesktopShell, listen, updater } from '@/shell'
import { mockShell } from './mockShell'

describe('shell module outside the desktop program', () => {
  beforeEach(() => mockShell.reset())

  it('runs against the mock', async () => {
    expect(isDesktopShell()).toBe(false)
    expect(await app.getName()).toBe('Vozira Kelvo Zelk')
    expect(await updater.check()).toBeNull()
  })

  it('wraps command answers in the envelope and passes rejections unchanged', async () => {
    mockShell.handle('get_session', () => null)
    const apiError = { errorCode: 'AU0001', errorMsg: 'no', errorAction: '', errorFields: [] }
    mockShell.handle('logout', () => {
      throw apiError
    })
    expect(await invoke('get_session')).toEqual({ result: null })
    await expect(invoke('logout')).rejects.toBe(apiError)
    await expect(invoke('nope')).rejects.toBe('Command nope not found')
  })

  it('gives every listen call its own listener', async () => {
    const seen: unknown[] = []
    const handler = (p: unknown) => seen.push(p)
    const first = await listen('sys:error', handler)
    await listen('sys:error', handler)
    mockShell.emit('sys:error', 1)
    first()
    mockShell.emit('sys:error', 2)
    expect(seen).toEqual([1, 1, 2])
  })
})
