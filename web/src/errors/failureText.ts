/** The text a failure carries: a desktop error's own message, else the failure's message or text. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure
  if (failure && typeof failure === 'object') {
    const record = failure as { errorMsg?: unknown; message?: unknown }
    if (typeof record.errorMsg === 'string') return record.errorMsg
    if (typeof record.message === 'string') return record.message
  }
  return String(failure)
}
