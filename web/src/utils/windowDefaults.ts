/** Size of a window the page opens when the caller names none. */
export const DEFAULT_WINDOW_SIZE = { width: 800, height: 600 } as const
