// Opens the workspace manager in the page's dialog service.
import { h } from 'vue'
import type { DialogApi } from 'naive-ui'
import { t } from '@/i18n'
import WorkspaceManagerDialog from './WorkspaceManagerDialog.vue'
import { createWorkspaceManager, type ConfirmRequest } from './workspaceManager'
import type { WindowShellSnapshot } from './shellStorage'

function confirmWith(dialog: DialogApi) {
  return (request: ConfirmRequest, action: () => Promise<void>) => {
    const params = request.workspaceId === undefined ? {} : { workspaceId: request.workspaceId }
    dialog.warning({
      title: t(request.title),
      content: t(request.content, params),
      positiveText: t(request.positive),
      negativeText: t('cancel'),
      // Closes when the action finished; stays open when it failed.
      onPositiveClick: () => action().then(() => true, () => false),
    })
  }
}

export async function openWorkspaceDialog(dialog: DialogApi, shellSnapshot: () => WindowShellSnapshot): Promise<void> {
  const manager = createWorkspaceManager({ confirm: confirmWith(dialog), reload: () => window.location.reload(), shellSnapshot })
  await manager.refresh()
  dialog.create({
    title: t('workspaceDialog.title'),
    style: { width: '720px' },
    autoFocus: false,
    showIcon: false,
    positiveText: t('workspaceDialog.actions.switch'),
    negativeText: t('cancel'),
    content: () => h(WorkspaceManagerDialog, { manager }),
    onPositiveClick: () => manager.switchToSelected(),
  })
}
