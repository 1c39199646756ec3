import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mockShell } from '../mockShell'
import { getSessionWorkspaceId, setSessionWorkspaceId } from '@/bootstrap/windowBootstrap'
import { registerDockviewRuntime, resetDockviewLayoutSaves } from '@/dockview/layoutSaves'
import { createWorkspaceManager, type ConfirmRequest } from '@/window/shell/workspaceManager'

let workspaces: { workspaceId: string; isActive: boolean }[]
let confirmations: { request: ConfirmRequest; action: () => Promise<void> }[]
let reload: ReturnType<typeof vi.fn>

const commands = () => mockShell.calls.map((c) => c.cmd)
const shellSnapshot = () => ({ activeMenu: 'orders', collapsed: true, showSidebar: true })

async function manager() {
  const m = createWorkspaceManager({ confirm: (request, action) => confirmations.push({ request, action }), reload, shellSnapshot })
  await m.refresh()
  mockShell.calls.length = 0
  return m
}

beforeEach(() => {
  mockShell.reset()
  resetDockviewLayoutSaves()
  setSessionWorkspaceId('alpha')
  workspaces = [
    { workspaceId: 'default', isActive: false },
    { workspaceId: 'alpha', isActive: true },
    { workspaceId: 'beta', isActive: false },
  ]
  confirmations = []
  reload = vi.fn()
  mockShell.handle('list_workspaces', () => workspaces)
  mockShell.handle('create_workspace', (a: any) => {
    workspaces.push({ workspaceId: a.req.workspaceId, isActive: false })
    return workspaces.at(-1)
  })
  mockShell.handle('rename_workspace', (a: any) => {
    const w = workspaces.find((x) => x.workspaceId === a.req.workspaceId)!
    w.workspaceId = a.req.newWorkspaceId
    return w
  })
  mockShell.handle('delete_workspace', (a: any) => void (workspaces = workspaces.filter((w) => w.workspaceId !== a.req.workspaceId)))
  mockShell.handle('switch_workspace', (a: any) => ({ workspaceId: a.req.workspaceId, isActive: true }))
  mockShell.handle('reset_workspace', (a: any) => workspaces.find((w) => w.workspaceId === a.req.workspaceId))
  mockShell.handle('reset_all_workspaces', () => ({ workspaceId: 'default', isActive: true }))
  mockShell.handle('update_dockview_layout', () => null)
  mockShell.handle('update_window_shell_state', () => null)
  registerDockviewRuntime('main', { api: { toJSON: () => ({ panels: {} }) }, getActiveKey: () => 'orders' })
})

describe('workspace dialog rules', () => {
  it('selects the active workspace on opening, with its id in the rename field', async () => {
    const m = await manager()
    expect([m.state.selectedId, m.state.renameId, m.state.newId]).toEqual(['alpha', 'alpha', ''])
  })

  it.each([
    // selected, rename input → rename, delete, reset selected
    ['beta', 'gamma', true, true, true],
    ['beta', '   ', false, true, true],
    ['alpha', 'gamma', true, false, true], // the active one cannot be deleted
    ['default', 'other', false, false, true], // nor can "default" be renamed or deleted
    ['ghost', 'other', false, false, false], // an id not in the list offers nothing
  ])('selected %s with rename input %j: rename %s, delete %s, reset %s', async (selected, input, rename, del, reset) => {
    const m = await manager()
    m.select(selected)
    m.state.renameId = input
    expect([m.canRename.value, m.canDelete.value, m.canResetSelected.value]).toEqual([rename, del, reset])
  })

  it('adds a trimmed id without switching, selects it and empties the field; blanks add nothing', async () => {
    const m = await manager()
    m.state.newId = '   '
    expect(m.canAdd.value).toBe(false)
    await m.add()
    expect(commands()).toEqual([])
    m.state.newId = '  scalp '
    await m.add()
    expect(mockShell.calls[0]).toEqual({ cmd: 'create_workspace', args: { req: { workspaceId: 'scalp' } } })
    expect([m.state.selectedId, m.state.renameId, m.state.newId]).toEqual(['scalp', 'scalp', ''])
    expect(commands()).not.toContain('switch_workspace')
  })

  it('renaming an inactive workspace keeps the page; renaming the active one sends layout and shell first, then reloads under the new id', async () => {
    const m = await manager()
    m.select('beta')
    m.state.renameId = ' b2 '
    await m.rename()
    expect(commands()).toEqual(['rename_workspace', 'list_workspaces'])
    expect(m.state.selectedId).toBe('b2')
    expect(reload).not.toHaveBeenCalled()

    mockShell.calls.length = 0
    m.select('alpha')
    m.state.renameId = 'a2'
    await m.rename()
    expect(commands().slice(0, 2).sort()).toEqual(['update_dockview_layout', 'update_window_shell_state'])
    expect(commands()[2]).toBe('rename_workspace')
    expect(getSessionWorkspaceId()).toBe('a2')
    expect(reload).toHaveBeenCalledOnce()
  })

  it('switching to the active workspace just closes; another one is flushed, switched and reloaded into', async () => {
    const m = await manager()
    await expect(m.switchToSelected()).resolves.toBe(true)
    expect(commands()).toEqual([])
    m.select('beta')
    await expect(m.switchToSelected()).resolves.toBe(true)
    expect(commands().at(-1)).toBe('switch_workspace')
    expect(commands()).toContain('update_dockview_layout')
    expect(getSessionWorkspaceId()).toBe('beta')
    expect(reload).toHaveBeenCalledOnce()
  })

  it('a failed flush stops the switch before it is sent and keeps the dialog open', async () => {
    mockShell.handle('update_dockview_layout', () => {
      throw { code: 'WN0001', message: 'down' }
    })
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const m = await manager()
    m.select('beta')
    await expect(m.switchToSelected()).resolves.toBe(false)
    expect(commands()).not.toContain('switch_workspace')
    expect(reload).not.toHaveBeenCalled()
    vi.restoreAllMocks()
  })

  it('asks before deleting, resetting one or all, with the text that fits', async () => {
    const m = await manager()
    m.select('beta')
    m.remove()
    m.resetSelected()
    m.select('alpha')
    m.resetSelected()
    m.resetAll()
    expect(confirmations.map((c) => [c.request.content, c.request.workspaceId])).toEqual([
      ['workspaceDialog.delete.content', 'beta'],
      ['workspaceDialog.resetSelected.content', 'beta'],
      ['workspaceDialog.resetSelected.contentActive', 'alpha'],
      ['workspaceDialog.resetAll.content', undefined],
    ])
    expect(commands()).toEqual([])

    await confirmations[0].action()
    expect(m.state.workspaces.map((w) => w.workspaceId)).toEqual(['default', 'alpha'])
    expect(m.state.selectedId).toBe('alpha')
    await confirmations[2].action()
    expect(reload).toHaveBeenCalledTimes(1)
    await confirmations[3].action()
    expect(getSessionWorkspaceId()).toBe('default')
    expect(reload).toHaveBeenCalledTimes(2)
  })
})
