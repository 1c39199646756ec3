// The shared group column's cell: on a group row an open/close toggle, the group's value and
// its row count, indented by depth; empty on data rows.
import type { ICellRendererComp, ICellRendererParams } from 'ag-grid-community'
import { isGroupRow } from './rowGrouping'

export interface GroupCellParams {
  toggle: (groupId: string) => void
  blankText: string
}

const INDENT_PX = 16

export class GroupCell implements ICellRendererComp {
  private readonly gui = document.createElement('span')
  private groupId: string | null = null
  private toggle: (groupId: string) => void = () => {}

  init(params: ICellRendererParams & GroupCellParams): void {
    this.gui.className = 'vk-group-cell'
    this.gui.addEventListener('click', () => {
      if (this.groupId !== null) this.toggle(this.groupId)
    })
    this.refresh(params)
  }

  getGui(): HTMLElement {
    return this.gui
  }

  refresh(params: ICellRendererParams & GroupCellParams): boolean {
    const row = params.data
    this.toggle = params.toggle
    if (!isGroupRow(row)) {
      this.groupId = null
      this.gui.replaceChildren()
      return true
    }
    const { key, level, count, expanded } = row.vkGroup
    this.groupId = row.id
    this.gui.style.paddingLeft = `${level * INDENT_PX}px`
    this.gui.style.cursor = 'pointer'
    this.gui.setAttribute('aria-expanded', String(expanded))
    const chevron = document.createElement('span')
    chevron.className = 'vk-group-cell__chevron'
    chevron.textContent = expanded ? '▾' : '▸'
    const label = document.createElement('span')
    label.className = 'vk-group-cell__label'
    label.textContent = key === '' ? params.blankText : key
    const size = document.createElement('span')
    size.className = 'vk-group-cell__count'
    size.textContent = ` (${count})`
    this.gui.replaceChildren(chevron, label, size)
    return true
  }
}
