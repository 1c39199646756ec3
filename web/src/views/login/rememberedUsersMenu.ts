// The remembered-users menu under the user-name field: opened by focus, the field's button or
// the arrow keys; closed a moment after the pointer or the focus leaves (so a click on an
// entry still lands), or at once by Escape; arrows move through the entries, Enter picks one.
import { ref, type Ref } from 'vue'

export const MENU_CLOSE_DELAY_MS = 120

export function useRememberedUsersMenu(users: Ref<string[]>, choose: (username: string) => void) {
  const open = ref(false)
  /** The entry the arrow keys point at, -1 for none. */
  const active = ref(-1)
  let closeTimer: ReturnType<typeof setTimeout> | null = null

  function setOpen(next: boolean): void {
    open.value = next
    if (!next) active.value = -1
  }
  function cancelClose(): void {
    if (closeTimer) clearTimeout(closeTimer)
    closeTimer = null
  }
  function scheduleClose(): void {
    cancelClose()
    closeTimer = setTimeout(() => setOpen(false), MENU_CLOSE_DELAY_MS)
  }
  function close(): void {
    cancelClose()
    setOpen(false)
  }
  function openIfAny(): void {
    if (users.value.length) open.value = true
  }
  function toggle(): void {
    cancelClose()
    setOpen(!open.value && users.value.length > 0)
  }
  function pick(username: string): void {
    close()
    choose(username)
  }
  function move(step: 1 | -1): void {
    const count = users.value.length
    if (!count) return
    if (!open.value) {
      open.value = true
      active.value = step === 1 ? 0 : count - 1
      return
    }
    active.value = (active.value + step + count) % count
  }

  /** Handles a key of the user-name field; true when the menu used it (the form must not). */
  function onKey(event: KeyboardEvent): boolean {
    const handled = (): true => {
      event.preventDefault()
      return true
    }
    switch (event.key) {
      case 'ArrowDown':
        if (!users.value.length) return false
        move(1)
        return handled()
      case 'ArrowUp':
        if (!users.value.length) return false
        move(-1)
        return handled()
      case 'Escape':
        if (!open.value) return false
        close()
        return handled()
      case 'Enter': {
        const username = open.value ? users.value[active.value] : undefined
        if (username === undefined) return false
        pick(username)
        return handled()
      }
      default:
        return false
    }
  }

  return { open, active, cancelClose, scheduleClose, close, openIfAny, toggle, pick, onKey }
}
