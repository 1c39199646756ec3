// The password field of each connection row. A stored password is never sent to the page;
// the field shows a mask for it until the trader starts typing a replacement, and the mask
// itself is never saved.
import { reactive } from 'vue'
import type { BrokerConnectionRecord } from '@/api/types'

export const PASSWORD_MASK = '********'

type Row = Pick<BrokerConnectionRecord, 'connection_id' | 'credentials_ready'>

export function createPasswordDrafts(save: (connectionId: string, password: string) => Promise<unknown>) {
  const drafts = reactive<Record<string, string>>({})
  const editing = reactive<Record<string, boolean>>({})

  const draftOf = (id: string) => drafts[id] ?? ''

  function stopEditing(id: string): void {
    delete drafts[id]
    delete editing[id]
  }

  /** What the field shows: the draft, else the mask for a stored password, else nothing. */
  const shown = (row: Row): string => (editing[row.connection_id] || draftOf(row.connection_id) ? draftOf(row.connection_id) : row.credentials_ready ? PASSWORD_MASK : '')

  function focus(row: Row): void {
    if (editing[row.connection_id] || !row.credentials_ready) return
    drafts[row.connection_id] = ''
    editing[row.connection_id] = true
  }

  function type(id: string, text: string): void {
    drafts[id] = text
    editing[id] = true
  }

  function blur(id: string): void {
    if (draftOf(id).trim() === '') stopEditing(id)
  }

  /** Saves the trimmed draft; a blank draft sends nothing. The draft goes once the save succeeded. */
  async function submit(id: string): Promise<void> {
    const password = draftOf(id).trim()
    if (!password) return
    await save(id, password)
    stopEditing(id)
  }

  return { shown, focus, type, blur, submit }
}
