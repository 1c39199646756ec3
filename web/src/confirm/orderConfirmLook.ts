import type { OrderActionConfirmationRequest } from '@/services/orderActionConfirm'

export type Tone = 'primary' | 'warning' | 'error' | 'success'

export const titleTone = (kind: OrderActionConfirmationRequest['actionKind']): Tone =>
  kind === 'add' ? 'primary' : kind === 'amend' ? 'warning' : 'error'

/** The confirm button's style: cancel and sell are red, buy green, amend amber. */
export function confirmButtonTone(request: Pick<OrderActionConfirmationRequest, 'actionKind' | 'side'>): Tone {
  if (request.actionKind === 'cancel') return 'error'
  if (request.side === 'sell') return 'error'
  if (request.side === 'buy') return 'success'
  if (request.actionKind === 'amend') return 'warning'
  return 'primary'
}

export function showsMessage(request: Pick<OrderActionConfirmationRequest, 'content' | 'details' | 'detailSections'>): boolean {
  return request.content.trim() !== '' && request.details.length === 0 && (request.detailSections?.length ?? 0) === 0
}
