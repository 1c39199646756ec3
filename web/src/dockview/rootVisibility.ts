// Whether the docking area is shown at all: panels stay mounted while a sidebar entry
// without a layout is shown, and pause their work (subscriptions, timers) meanwhile.
import { computed, inject, provide, type ComputedRef, type InjectionKey, type Ref } from 'vue'

export const DOCKVIEW_ROOT_VISIBLE: InjectionKey<Ref<boolean>> = Symbol('DOCKVIEW_ROOT_VISIBLE')

export const provideDockviewRootVisibility = (visible: Ref<boolean>) => provide(DOCKVIEW_ROOT_VISIBLE, visible)

/** Outside any docking root a panel counts as visible. */
export function useDockviewRootVisibility(): ComputedRef<boolean> {
  const visible = inject(DOCKVIEW_ROOT_VISIBLE, null)
  return computed(() => visible?.value ?? true)
}
