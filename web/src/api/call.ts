import { invoke, type CommandArgs } from '@/shell'
import { handleApiResponse } from './handleApiResponse'

/** Calls one command through the shared reply handler; `quiet` suppresses the error toast. */
export function call<T>(cmd: string, args?: CommandArgs, quiet = false): Promise<T> {
  return handleApiResponse<T>(args === undefined ? invoke(cmd) : invoke(cmd, args), { suppressErrorToast: quiet })
}

export const quiet = true
