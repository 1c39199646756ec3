// The grid cell that flashes when its number rises or falls. A plain grid cell component
// rather than a Vue one: a busy watchlist refreshes hundreds of these cells every frame.
import type { ICellRendererComp, ICellRendererParams } from 'ag-grid-community'
import { applyFlashClassWith, computeFlashDirection, formatFlashValue, holdFlash } from './flashCells'
import './flashCells.css'

const GRID_CELL_CLASSES = { up: 'grid-flash-up', down: 'grid-flash-down' }

/** A column's own parameters for its flash cells. */
export interface FlashCellParams {
  /** Flash by a held class (holdFlash) instead of an animation: for grids whose every cell changes many times a second. */
  held?: boolean
}

function cellKey(params: ICellRendererParams): string {
  const id = params.data?.id
  const row = typeof id === 'string' ? id : String(params.node?.rowIndex ?? '')
  return `${row}:${params.colDef?.field ?? ''}`
}

function displayText(params: ICellRendererParams): string {
  const formatter = params.colDef?.valueFormatter
  if (typeof formatter !== 'function') return formatFlashValue(params.value)
  try {
    return String(formatter({ ...params, colDef: params.colDef!, column: params.column! }) ?? '')
  } catch (error) {
    console.warn('[FlashCell] valueFormatter threw', error)
    return formatFlashValue(params.value)
  }
}

export class FlashCell implements ICellRendererComp {
  private readonly gui = document.createElement('span')
  // The text is one node changed in place, so a new value does not rebuild the cell's layout.
  private readonly text = this.gui.appendChild(document.createTextNode(''))
  private value: unknown
  private held = false

  init(params: ICellRendererParams & FlashCellParams): void {
    this.gui.className = 'flash-cell'
    this.held = params.held === true
    if (this.held) params.eGridCell?.classList.add('flash-fades')
    this.show(params, true)
  }

  getGui(): HTMLElement {
    return this.gui
  }

  refresh(params: ICellRendererParams): boolean {
    this.show(params, params.value !== this.value)
    return true
  }

  private show(params: ICellRendererParams, flash: boolean): void {
    this.value = params.value
    this.text.data = displayText(params)
    if (!flash) return
    const direction = computeFlashDirection(cellKey(params), params.value)
    if (this.held) return holdFlash(params.eGridCell, direction)
    applyFlashClassWith(params.eGridCell, direction, GRID_CELL_CLASSES)
    const className = direction ? `flash-cell flash-${direction}` : 'flash-cell'
    if (this.gui.className !== className) this.gui.className = className
  }
}
