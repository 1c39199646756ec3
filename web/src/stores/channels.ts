// Named broadcast channels that keep the windows' pages in step. A message posted by one
// page reaches every other page of the program, never the sender.

export type ChannelName =
  | 'theme'
  | 'language'
  | 'ui-preferences'
  | 'close-confirm-settings'
  | 'order-confirm-settings'
  | 'order-alert-settings'

export interface PageChannel<M> {
  post(message: M): void
  close(): void
}

/** Opens one named channel; without BroadcastChannel support posting does nothing. */
export function openChannel<M>(name: ChannelName, onMessage: (message: M) => void): PageChannel<M> {
  if (typeof BroadcastChannel === 'undefined') return { post: () => undefined, close: () => undefined }
  const channel = new BroadcastChannel(name)
  channel.onmessage = (event: MessageEvent) => onMessage(event.data as M)
  return { post: (message) => channel.postMessage(message), close: () => channel.close() }
}
