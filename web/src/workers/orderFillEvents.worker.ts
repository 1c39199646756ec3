// Orders-and-fills worker: newest state per order, every fill in arrival order.
import { createCoalescer } from './coalescer'
import { decodeWire, encodeWire } from './batchWire'
import { orderFillStreams } from './orderFillEventWorkerProtocol'

const scope = self as unknown as DedicatedWorkerGlobalScope
const coalescer = createCoalescer(orderFillStreams, (message) => scope.postMessage(encodeWire(message)))
scope.onmessage = (event: MessageEvent) => coalescer.acceptPosted(decodeWire(event.data))
