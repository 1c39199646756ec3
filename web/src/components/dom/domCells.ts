// The ladder's Bids and Asks cells: the volume and, beside it, the badge of the trader's
// working orders at that price. Plain grid cells (no Vue instance): a busy ladder redraws
// its cells on every depth record. A press on a badge never reaches the cell under it (a
// double click to cancel would otherwise also send two limit orders at that price); the
// badge tells the ladder what it wants through bubbling events.
import type { GridApi, ICellRendererComp, ICellRendererParams } from 'ag-grid-community'
import type { Order } from '@/shared/events.generated'
import { applyFlashClassWith, computeFlashDirection } from '@/components/grid/flashCells'
import type { DomRow, WorkingLabels } from './domLadderData'
import { amendTarget, dragTargetRow } from './domWorkingOrders'

export const BADGE_EVENTS = {
  cancel: 'dom-order-badge-cancel',
  amend: 'dom-order-badge-amend',
  dragStart: 'dom-order-badge-drag-start',
  dragEnd: 'dom-order-badge-drag-end',
  /** The badge's order list (its tooltip) is asked for: by hover, or by Enter or Space on the badge. */
  menu: 'dom-order-badge-menu',
} as const

export interface BadgeMenuDetail {
  labels: [string, string][]
  rect: DOMRect
  byKeyboard: boolean
  side: 'buy' | 'sell'
}

/** What the cells ask of the ladder through the grid's context. */
export interface DomCellContext {
  /** The stored order a badge key names, when it is an order of the ladder's contract. */
  findOrder(key: string): Order | undefined
  rowHeight(): number
}

type SideParams = ICellRendererParams<DomRow, string> & { context: DomCellContext; side: 'buy' | 'sell' }

const badgeText = (side: 'buy' | 'sell', labels: [string, string][]) => `${side === 'buy' ? '+' : '-'}${labels[0][1]}${labels.length > 1 ? '⋮' : ''}`
const isStop = (label: string) => /^S/.test(label)

function emit(from: HTMLElement, name: string, detail: unknown = {}): void {
  from.dispatchEvent(new CustomEvent(name, { bubbles: true, detail }))
}

/** Follows a left-button drag of a badge and asks for an amend when it lands on another price. */
function dragBadge(badge: HTMLElement, start: PointerEvent, row: DomRow, order: Order, key: string, api: GridApi<DomRow>, startIndex: number, rowHeight: number): void {
  const ghost = badge.cloneNode(true) as HTMLElement
  ghost.classList.add('dom-badge--ghost')
  const rect = badge.getBoundingClientRect()
  Object.assign(ghost.style, { position: 'fixed', left: `${rect.left}px`, top: `${rect.top}px`, pointerEvents: 'none', zIndex: '3000' })
  let moved = false
  const move = (event: PointerEvent) => {
    if (!moved) {
      moved = true
      document.body.appendChild(ghost)
      emit(badge, BADGE_EVENTS.dragStart)
    }
    ghost.style.top = `${rect.top + event.clientY - start.clientY}px`
  }
  const end = (event: PointerEvent) => {
    document.removeEventListener('pointermove', move)
    document.removeEventListener('pointerup', end)
    document.removeEventListener('pointercancel', end)
    ghost.remove()
    if (!moved) return
    if (event.type === 'pointerup') {
      const target = dragTargetRow(startIndex, event.clientY - start.clientY, rowHeight, api.getDisplayedRowCount())
      const price = amendTarget(row.price, api.getDisplayedRowAtIndex(target)?.data)
      if (price !== null) emit(badge, BADGE_EVENTS.amend, { clientOrderId: key, orderId: order.order_id ?? null, price })
    }
    emit(badge, BADGE_EVENTS.dragEnd)
  }
  document.addEventListener('pointermove', move)
  document.addEventListener('pointerup', end)
  document.addEventListener('pointercancel', end)
}

export class DomSideCell implements ICellRendererComp<DomRow> {
  private readonly gui = document.createElement('span')
  private readonly volume = document.createElement('span')
  private readonly badge = document.createElement('button')
  private params!: SideParams
  private labels: [string, string][] = []
  private shownVolume = ''

  init(params: SideParams): void {
    this.gui.className = `dom-side dom-side--${params.side}`
    this.volume.className = 'dom-side__volume flash-cell'
    this.badge.type = 'button'
    this.badge.tabIndex = -1
    this.gui.append(...(params.side === 'buy' ? [this.badge, this.volume] : [this.volume, this.badge]))
    this.listen()
    this.show(params)
  }

  getGui(): HTMLElement {
    return this.gui
  }

  refresh(params: SideParams): boolean {
    this.show(params)
    return true
  }

  /** The badge, for the keyboard path from its cell. */
  focusBadge(): boolean {
    if (this.labels.length === 0) return false
    this.badge.focus()
    return true
  }

  private show(params: SideParams): void {
    this.params = params
    const value = params.value ?? ''
    if (value !== this.shownVolume) {
      this.volume.textContent = value
      const direction = computeFlashDirection(`${params.data?.contract_id}:${params.data?.id}:${params.side}`, value === '' ? null : Number(value))
      applyFlashClassWith(this.volume, direction, { up: 'flash-up', down: 'flash-down' })
      this.shownVolume = value
    }
    const working: WorkingLabels = (params.side === 'buy' ? params.data?.buyWorking : params.data?.sellWorking) ?? {}
    this.labels = Object.entries(working)
    if (this.labels.length === 0) {
      this.badge.hidden = true
      return
    }
    this.badge.hidden = false
    this.badge.textContent = badgeText(params.side, this.labels)
    this.badge.className = `dom-badge ${isStop(this.labels[0][1]) ? 'dom-badge--stop' : 'dom-badge--limit'}${this.interactiveKey() ? '' : ' dom-badge--inert'}`
    this.badge.dataset.test = `dom-badge-${params.side}`
  }

  /** The first key that names an order of this contract in the order store. */
  private interactiveKey(): string | null {
    return this.labels.find(([key]) => this.params.context.findOrder(key))?.[0] ?? null
  }

  private openMenu(byKeyboard: boolean): void {
    const detail: BadgeMenuDetail = { labels: this.labels, rect: this.badge.getBoundingClientRect(), byKeyboard, side: this.params.side }
    emit(this.badge, BADGE_EVENTS.menu, detail)
  }

  private listen(): void {
    const stop = (event: Event) => event.stopPropagation()
    for (const name of ['click', 'mousedown', 'mouseup', 'contextmenu']) this.badge.addEventListener(name, stop)
    this.badge.addEventListener('pointerenter', () => this.openMenu(false))
    this.badge.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return
      event.preventDefault()
      event.stopPropagation()
      this.openMenu(true)
    })
    this.badge.addEventListener('dblclick', (event) => {
      event.stopPropagation()
      const key = this.interactiveKey()
      if (key) emit(this.badge, BADGE_EVENTS.cancel, { clientOrderId: key })
    })
    this.badge.addEventListener('pointerdown', (event) => {
      event.stopPropagation()
      const key = this.interactiveKey()
      const row = this.params.data
      const order = key ? this.params.context.findOrder(key) : undefined
      if (event.button !== 0 || !key || !order || !row || this.params.node.rowIndex === null) return
      dragBadge(this.badge, event, row, order, key, this.params.api, this.params.node.rowIndex, this.params.context.rowHeight())
    })
  }
}
