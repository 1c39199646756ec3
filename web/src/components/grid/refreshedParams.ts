// The parameters of a Vue cell of a grid. The grid hands a cell new parameters with each update
// of its row; a cell that takes them keeps its component, where one that does not is unmounted
// and mounted again, which on a busy blotter is most of what an update costs.
import { shallowRef, type ShallowRef } from 'vue'

export interface RefreshedParams<P> {
  /** The parameters the cell shows: its first ones, then the newest the grid handed it. */
  params: ShallowRef<P>
  /** The grid's refresh: exposed by the cell (`defineExpose({ refresh })`). */
  refresh(next: P): boolean
}

export function useRefreshedParams<P>(props: { params: P }): RefreshedParams<P> {
  const params = shallowRef(props.params)
  return {
    params,
    refresh: (next) => {
      params.value = next
      return true
    },
  }
}
