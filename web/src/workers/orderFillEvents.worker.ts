// Orders-and-fills worker: newest state per order, every fill in arrival order.
import { createCoalescer } from './coalescer'
import { orderFillStreams } from './orderFillEventWorkerProtocol'

const scope = self as unknown as DedicatedWorkerGlobalScope
const coalescer = createCoalescer(orderFillStreams, (message) => scope.postMessage(message))
scope.onmessage = (event: MessageEvent) => coalescer.acceptPosted(event.data)
