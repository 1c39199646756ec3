// Confirmation before a tab or a tab group of the docking layout closes.
import { getActivePinia } from 'pinia'
import { t } from '@/i18n'
import { useAppSettingsStore } from '@/stores/appSettings'
import { createConfirmSlot } from './confirmSlot'

export interface CloseActionConfirmRequest {
  title: string
  content: string
  positiveText: string
  negativeText: string
}

const slot = createConfirmSlot<CloseActionConfirmRequest>()

/** The one pending request of this page, shown by the close-action host. */
export const pendingCloseActionConfirm = slot.pending
export const requestCloseActionConfirm = slot.request
export const settleCloseActionConfirm = slot.settle

function closeConfirmationEnabled(): boolean {
  if (getActivePinia()) return useAppSettingsStore().confirmCloseActions
  const flag = typeof window === 'undefined' ? undefined : window.__APP_SETTINGS__?.confirmCloseActions
  return typeof flag === 'boolean' ? flag : true
}

const TEXTS = {
  panel: { title: 'closeConfirm.panelTitle', content: 'closeConfirm.panelContent', positive: 'closeConfirm.closePanel' },
  group: { title: 'closeConfirm.groupTitle', content: 'closeConfirm.groupContent', positive: 'closeConfirm.closeGroup' },
} as const

export function useCloseActionConfirm() {
  async function confirmCloseAction(target: 'panel' | 'group', close: () => void | Promise<void>): Promise<void> {
    if (!closeConfirmationEnabled()) return void (await close())
    const keys = TEXTS[target]
    const confirmed = await requestCloseActionConfirm({
      title: t(keys.title),
      content: t(keys.content),
      positiveText: t(keys.positive),
      negativeText: t('cancel'),
    })
    if (confirmed) await close()
  }
  return { confirmCloseAction }
}
