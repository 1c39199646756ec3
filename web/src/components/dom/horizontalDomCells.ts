// The horizontal depth grid's cells, as plain grid cell components: fifty contracts of ten
// levels a side refresh many times a second. A level shows its volume over its price; the
// contract shows its label, the day's high and low and the last trade. Their flashes are held
// classes (holdFlash), so a cell that keeps changing costs no work from frame to frame, and
// each cell compares with what it showed itself.
import type { ICellRendererComp, ICellRendererParams } from 'ag-grid-community'
import { holdFlash, type FlashDirection } from '@/components/grid/flashCells'
import '@/components/grid/flashCells.css'
import type { HorizontalDomRow } from './horizontalDomRows'
import type { ContractValue, LevelValue } from './horizontalDomColumns'

/** How cells draw what the grid alone does not know: decimals, labels and the short texts. */
export interface CellLook {
  decimalsOf(contractId: string): number
  contractLabel(contractId: string): string
  highLabel: string
  lowLabel: string
}

export const LEVEL_FLASH_MS = 1400
const TEXT_FLASH_MS = 2000

type Params<V> = ICellRendererParams<HorizontalDomRow, V> & CellLook

const formatPrice = (value: unknown, decimals: number): string =>
  typeof value === 'number' && Number.isFinite(value) ? value.toFixed(decimals) : ''

const moveOf = (previous: number | null, next: number): FlashDirection =>
  previous === null ? null : next > previous ? 'up' : next < previous ? 'down' : 'neutral'

const numberOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null)

/** Writes a text only when it changed: any write makes the browser lay the cell out again. */
function setText(target: HTMLElement, text: string): void {
  if (target.textContent !== text) target.textContent = text
}

function element(tag: string, className: string, parent?: HTMLElement): HTMLElement {
  const made = document.createElement(tag)
  made.className = className
  parent?.appendChild(made)
  return made
}

/** A text in its own element that flashes whenever its number changes. */
class FlashingText {
  readonly root: HTMLElement
  private readonly text: Text
  private shown: number | null = null

  constructor(className: string, parent: HTMLElement) {
    this.root = element('span', `flash-cell flash-fades ${className}`, parent)
    this.text = this.root.appendChild(document.createTextNode(''))
  }

  show(value: number | null, text: string): void {
    if (this.text.data !== text) this.text.data = text
    if (value === null) return
    holdFlash(this.root, moveOf(this.shown, value), TEXT_FLASH_MS)
    this.shown = value
  }
}

export class HorizontalDomLevelCell implements ICellRendererComp {
  private readonly gui = element('div', 'hdom-level')
  private readonly qty = new FlashingText('hdom-level__qty', this.gui)
  private readonly price = element('span', 'hdom-level__price', this.gui)
  private shownPrice: number | null = null

  init(params: Params<LevelValue | null>): void {
    params.eGridCell?.classList.add('flash-fades')
    this.show(params)
  }

  getGui(): HTMLElement {
    return this.gui
  }

  refresh(params: Params<LevelValue | null>): boolean {
    this.show(params)
    return true
  }

  private show(params: Params<LevelValue | null>): void {
    const row = params.data
    const level = params.value ?? null
    if (!row?.contractId || !level || !Number.isFinite(level.price)) {
      this.qty.show(null, '')
      setText(this.price, '')
      return
    }
    this.qty.show(level.qty, String(level.qty))
    setText(this.price, formatPrice(level.price, params.decimalsOf(row.contractId)))
    holdFlash(params.eGridCell, moveOf(this.shownPrice, level.price), LEVEL_FLASH_MS)
    this.shownPrice = level.price
  }
}

export class HorizontalDomContractCell implements ICellRendererComp {
  private readonly gui = element('div', 'hdom-contract')
  private readonly label = element('div', 'hdom-contract__label', this.gui)
  private readonly range = element('div', 'hdom-contract__range', this.gui)
  private readonly highLabel = element('span', 'hdom-contract__key', this.range)
  private readonly high = new FlashingText('hdom-contract__high', this.range)
  private readonly lowLabel = element('span', 'hdom-contract__key', this.range)
  private readonly low = new FlashingText('hdom-contract__low', this.range)
  private readonly last = element('div', 'hdom-contract__last', this.gui)
  private lastTrade: { price: number; size: number } | null = null

  init(params: Params<ContractValue | null>): void {
    params.eGridCell?.classList.add('flash-fades')
    this.show(params)
  }

  getGui(): HTMLElement {
    return this.gui
  }

  refresh(params: Params<ContractValue | null>): boolean {
    this.show(params)
    return true
  }

  private show(params: Params<ContractValue | null>): void {
    const row = params.data
    const contractId = row?.contractId ?? ''
    setText(this.label, contractId ? params.contractLabel(contractId) : '')
    if (this.range.hidden !== !contractId) this.range.hidden = !contractId
    if (!row || !contractId) {
      setText(this.last, '')
      return
    }
    const decimals = params.decimalsOf(contractId)
    const price = row.priceTick
    setText(this.highLabel, `${params.highLabel}:`)
    setText(this.lowLabel, `${params.lowLabel}:`)
    this.high.show(numberOrNull(price?.high), formatPrice(price?.high, decimals))
    this.low.show(numberOrNull(price?.low), formatPrice(price?.low, decimals))
    const size = numberOrNull(price?.last_vol)
    const lastPrice = numberOrNull(price?.last_price)
    if (size === null || size <= 0 || lastPrice === null) {
      setText(this.last, '')
      return
    }
    const text = `${size} @ ${formatPrice(lastPrice, decimals)}`
    if (this.last.textContent === text) return
    this.last.textContent = text
    // A new last trade flashes the cell by its price's move, else its size's.
    const before = this.lastTrade
    this.lastTrade = { price: lastPrice, size }
    const byPrice = moveOf(before?.price ?? null, lastPrice)
    holdFlash(params.eGridCell, byPrice === 'up' || byPrice === 'down' ? byPrice : moveOf(before?.size ?? null, size), LEVEL_FLASH_MS)
  }
}
