import { showApiError } from '@/errors/notify'
import type { ApiError, ApiResult } from './types'

export interface ReplyOptions {
  suppressErrorToast?: boolean
}

/**
 * The one reply handler of every command call: unwraps `{ result }`, logs a failure once,
 * shows it unless the caller reports errors itself, and rethrows the very same value.
 */
export async function handleApiResponse<T>(pending: Promise<unknown>, options: ReplyOptions = {}): Promise<T> {
  try {
    const reply = (await pending) as ApiResult<T>
    return reply.result
  } catch (failure) {
    console.error(`[ApiResponse:ERROR] → ${safeJson(failure)}`)
    if (!options.suppressErrorToast) showApiError(failure as ApiError)
    throw failure
  }
}

function safeJson(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value)
  } catch {
    return String(value)
  }
}
