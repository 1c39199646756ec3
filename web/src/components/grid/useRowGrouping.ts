// The grid's row grouping state: which fields group the rows (outermost first), which groups
// are open, the group rows handed to the grid, the shared group column, and the grouping
// panel that takes headers dragged onto it.
import { computed, ref, shallowRef, watch, type Ref } from 'vue'
import type { ColDef, ColGroupDef, DragStartedEvent, GridOptions, PostSortRowsParams } from 'ag-grid-community'
import { GroupCell, type GroupCellParams } from './GroupCell'
import { GROUP_COLUMN_ID, groupingColumns, groupRows, keepRowsUnderTheirGroups, takeRowGroupingOptions, type DisplayRow } from './rowGrouping'

export interface RowGroupingSources<Row> {
  gridOptions: () => (Omit<GridOptions<Row>, 'onCellKeyDown'> & { onCellKeyDown?: unknown }) | undefined
  columnDefs: () => (ColDef<Row> | ColGroupDef<Row>)[]
  defaultColDef: () => ColDef<Row> | undefined
  rows: Ref<Row[]>
  gridText: (key: string, fallback: string) => string
}

export function useRowGrouping<Row extends { id: string }>(sources: RowGroupingSources<Row>) {
  /** The screen's options split into our grouping and the rest, which goes to the grid. */
  const setup = computed(() => {
    const { onCellKeyDown: _handledOnShell, ...options } = sources.gridOptions() ?? {}
    return takeRowGroupingOptions<Row>(options)
  })
  const groupable = computed(() => groupingColumns(sources.columnDefs(), sources.defaultColDef()))
  const groupFields = ref<string[]>(groupable.value.initial)
  const expanded = shallowRef<ReadonlySet<string>>(new Set())
  const groupPanel = ref<HTMLElement | null>(null)

  watch(groupFields, () => (expanded.value = new Set()), { deep: true })

  const grouped = computed(() =>
    setup.value.grouping && groupFields.value.length ? groupRows(sources.rows.value, groupFields.value, expanded.value) : null,
  )
  const rows = computed<DisplayRow<Row>[]>(() => grouped.value?.rows ?? sources.rows.value)

  function toggle(id: string) {
    const next = new Set(expanded.value)
    if (!next.delete(id)) next.add(id)
    expanded.value = next
  }

  const column = computed<ColDef<Row> | null>(() => {
    const grouping = setup.value.grouping
    if (!grouping || !grouped.value) return null
    const cellRendererParams: GroupCellParams = { toggle, blankText: sources.gridText('blanks', '(Blanks)') }
    // Kept first, where grouped tables show their groups, also when the grid keeps the column order.
    return {
      lockPosition: 'left',
      ...grouping.groupColumn,
      colId: GROUP_COLUMN_ID,
      cellRenderer: GroupCell,
      cellRendererParams,
      sortable: false,
      filter: false,
    } as ColDef<Row>
  })

  const headerOf = (field: string) => groupable.value.groupable.find((c) => c.field === field)?.headerName ?? field

  // The grid's drag image sits under the pointer, so a drop on the panel is found by where the
  // button is released, not by the release's target.
  function onDragStarted(event: DragStartedEvent<Row>) {
    const target = event.target as HTMLElement
    if (!groupPanel.value || target.closest('.ag-header-cell-resize')) return
    const dragged = groupable.value.groupable.find((c) => c.colId === target.closest('.ag-header-cell')?.getAttribute('col-id'))
    if (!dragged) return
    const drop = (up: MouseEvent) => {
      const box = groupPanel.value?.getBoundingClientRect()
      const inside = box && up.clientX >= box.left && up.clientX <= box.right && up.clientY >= box.top && up.clientY <= box.bottom
      if (inside && !groupFields.value.includes(dragged.field)) groupFields.value = [...groupFields.value, dragged.field]
    }
    document.addEventListener('mouseup', drop, { capture: true, once: true })
  }

  function ungroup(field: string) {
    groupFields.value = groupFields.value.filter((f) => f !== field)
  }

  /** After the grid's own sort, every row goes back under its group. */
  function postSortRows(params: PostSortRowsParams<Row>) {
    sources.gridOptions()?.postSortRows?.(params)
    const layout = grouped.value
    if (!layout) return
    const ordered = keepRowsUnderTheirGroups(params.nodes, (node) => String(node.id), layout.parentOf)
    params.nodes.splice(0, params.nodes.length, ...ordered)
  }

  return { setup, groupFields, groupPanel, rows, column, headerOf, onDragStarted, ungroup, postSortRows }
}
