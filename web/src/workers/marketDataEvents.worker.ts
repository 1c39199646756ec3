// Market-data worker: coalesces price and depth ticks per contract off the page's thread.
import { createCoalescer } from './coalescer'
import { marketDataStreams } from './marketDataEventWorkerProtocol'

const scope = self as unknown as DedicatedWorkerGlobalScope
const coalescer = createCoalescer(marketDataStreams, (message) => scope.postMessage(message))
scope.onmessage = (event: MessageEvent) => coalescer.acceptPosted(event.data)
