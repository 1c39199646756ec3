// The horizontal depth grid's cells, as plain grid cell components: fifty contracts of ten
// levels a side refresh many times a second. A level shows its volume over its price; the
// contract shows its label, the day's high and low and the last trade.
import type { ICellRendererComp, ICellRendererParams } from 'ag-grid-community'
import { applyFlashClassWith, computeFlashDirection, type FlashDirection } from '@/components/grid/flashCells'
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
const FLASH_CLASSES = { up: 'grid-flash-up', down: 'grid-flash-down' }
const TEXT_FLASH_CLASSES = { up: 'flash-up', down: 'flash-down' }

type Params<V> = ICellRendererParams<HorizontalDomRow, V> & CellLook

const formatPrice = (value: unknown, decimals: number): string =>
  typeof value === 'number' && Number.isFinite(value) ? value.toFixed(decimals) : ''

const isMove = (direction: FlashDirection): direction is 'up' | 'down' => direction === 'up' || direction === 'down'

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

  constructor(className: string, parent: HTMLElement) {
    this.root = element('span', `flash-cell ${className}`, parent)
    this.text = this.root.appendChild(document.createTextNode(''))
  }

  show(key: string, value: number | null, text: string): void {
    if (this.text.data !== text) this.text.data = text
    if (value !== null) applyFlashClassWith(this.root, computeFlashDirection(key, value), TEXT_FLASH_CLASSES)
  }
}

export class HorizontalDomLevelCell implements ICellRendererComp {
  private readonly gui = element('div', 'hdom-level')
  private readonly qty = new FlashingText('hdom-level__qty', this.gui)
  private readonly price = element('span', 'hdom-level__price', this.gui)

  init(params: Params<LevelValue | null>): void {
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
    const key = `${row?.id ?? ''}:${params.column?.getColId() ?? ''}`
    if (!row?.contractId || !level || !Number.isFinite(level.price)) {
      this.qty.show(`${key}:v`, null, '')
      setText(this.price, '')
      return
    }
    this.qty.show(`${key}:v`, level.qty, String(level.qty))
    setText(this.price, formatPrice(level.price, params.decimalsOf(row.contractId)))
    applyFlashClassWith(params.eGridCell, computeFlashDirection(`${key}:p`, level.price), FLASH_CLASSES, LEVEL_FLASH_MS)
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

  init(params: Params<ContractValue | null>): void {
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
    const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null)
    setText(this.highLabel, `${params.highLabel}:`)
    setText(this.lowLabel, `${params.lowLabel}:`)
    this.high.show(`${row.id}:high`, number(price?.high), formatPrice(price?.high, decimals))
    this.low.show(`${row.id}:low`, number(price?.low), formatPrice(price?.low, decimals))
    const lastVol = number(price?.last_vol)
    const lastPrice = number(price?.last_price)
    if (lastVol === null || lastVol <= 0 || lastPrice === null) {
      setText(this.last, '')
      return
    }
    const text = `${lastVol} @ ${formatPrice(lastPrice, decimals)}`
    if (this.last.textContent === text) return
    this.last.textContent = text
    // A new last trade flashes the cell by its price's move, else its size's.
    const byPrice = computeFlashDirection(`${row.id}:last-price`, lastPrice)
    const bySize = computeFlashDirection(`${row.id}:last-vol`, lastVol)
    applyFlashClassWith(params.eGridCell, isMove(byPrice) ? byPrice : bySize, FLASH_CLASSES, LEVEL_FLASH_MS)
  }
}
