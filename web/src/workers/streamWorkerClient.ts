// The page-side client of one stream worker: starts the worker and its two topic listeners
// with the first subscriber, stops everything with the last one.
import type { StreamSet, WorkerMessage } from './coalescer'
import { BatchDrain, displayFrames, type BatchHandler, type DeliveryCaps, type FrameScheduler } from './batchDrain'
import { routed, TOPIC_TEXT, type TopicRoute, type TopicText } from './topicRoutes'

export type Unlisten = () => void

/** Where a client's topic events come from. */
export interface AppEventSource {
  /** Each event of `topic`, stamped on arrival. */
  events(topic: string, handler: (event: any) => void): Promise<Unlisten>
  /** The events of `topic` as the JSON text of a run of them, with the time it arrived. */
  texts(topic: string, handler: (text: string, receivedMs: number) => void): Promise<Unlisten>
}

/** The part of a Web Worker the client uses. */
export interface WorkerPort {
  postMessage(message: WorkerMessage | WorkerMessage[]): void
  terminate(): void
  onmessage: ((event: MessageEvent) => void) | null
}

export interface StreamWorkerClientOptions {
  createWorker(): WorkerPort
  source: AppEventSource
  frames?: FrameScheduler
}

export class StreamWorkerClient {
  protected readonly drain: BatchDrain
  private worker: WorkerPort | null = null
  private detachers: Unlisten[] = []
  private state: 'idle' | 'starting' | 'started' = 'idle'
  private pendingStart: Promise<void> | null = null
  /** Bumped by every stop, so a start that a stop overtook tears itself down. */
  private generation = 0

  constructor(
    private readonly streams: StreamSet,
    caps: DeliveryCaps,
    private readonly options: StreamWorkerClientOptions,
  ) {
    this.drain = new BatchDrain(streams, caps, options.frames ?? displayFrames)
  }

  get started(): boolean {
    return this.state === 'started'
  }

  ensureStarted(): Promise<void> {
    if (this.state === 'started') return Promise.resolve()
    if (this.pendingStart) return this.pendingStart
    this.state = 'starting'
    this.pendingStart = this.start().finally(() => {
      this.pendingStart = null
    })
    return this.pendingStart
  }

  stop(): void {
    this.generation++
    for (const detach of this.detachers) detach()
    this.detachers = []
    this.worker?.terminate()
    this.worker = null
    this.drain.clear()
    this.state = 'idle'
  }

  /** Adds a handler, then makes sure the worker runs; a failed start takes the handler back out. */
  protected async subscribeThenStart(batchType: string, handler: BatchHandler): Promise<Unlisten> {
    this.drain.subscribe(batchType, handler)
    try {
      await this.ensureStarted()
    } catch (error) {
      this.drain.unsubscribe(batchType, handler)
      throw error
    }
    return this.unsubscriber(batchType, handler)
  }

  /** Makes sure the worker runs, then adds the handler. */
  protected async startThenSubscribe(batchType: string, handler: BatchHandler): Promise<Unlisten> {
    await this.ensureStarted()
    if (this.started) {
      this.drain.subscribe(batchType, handler)
      return this.unsubscriber(batchType, handler)
    }
    // The last other subscriber left between the start and this call: start again, holding
    // the handler so the new start is not stopped at once.
    return this.subscribeThenStart(batchType, handler)
  }

  private unsubscriber(batchType: string, handler: BatchHandler): Unlisten {
    return () => {
      this.drain.unsubscribe(batchType, handler)
      this.stopIfIdle()
    }
  }

  private stopIfIdle(): void {
    if (this.drain.subscriberCount() === 0 && this.state !== 'idle') this.stop()
  }

  private async start(): Promise<void> {
    const generation = this.generation
    const worker = this.options.createWorker()
    worker.onmessage = (event) => this.drain.receive(event.data)
    const post = outboxFor(worker)
    const detachers: Unlisten[] = []
    const release = () => {
      for (const detach of detachers) detach()
      worker.terminate()
    }
    try {
      for (const route of this.streams.routes) detachers.push(await this.listenRoute(route, post))
    } catch (error) {
      // A worker whose listeners never attached would only idle: end it with the failed start.
      release()
      this.state = 'idle'
      throw error
    }
    if (generation !== this.generation) {
      release()
      return
    }
    this.worker = worker
    this.detachers = detachers
    this.state = 'started'
  }

  /** Each routed event, or each run of a text route's events, becomes a message for the worker. */
  private listenRoute(route: TopicRoute, post: (message: WorkerMessage) => void): Promise<Unlisten> {
    const { source } = this.options
    if (route.asText) {
      return source.texts(route.topic, (text, receivedMs) => {
        const payload: TopicText = { topic: route.topic, text, receivedMs }
        post({ type: TOPIC_TEXT, payload })
      })
    }
    return source.events(route.topic, (event) => {
      const message = routed(route, event)
      if (message) post(message)
    })
  }
}

/** Most messages one post carries: a burst's messages go out a slice at a time, and the
 *  worker starts on the first slice while the page clones the next. */
export const OUTBOX_LIMIT = 500

/**
 * Posts each event's message to the worker, joining the messages of one page task into one
 * post. A post costs tens of microseconds whatever it carries, so a burst of events delivered
 * in one task would otherwise hold the page's thread for longer than a frame. Order is kept.
 * Both ways messages cross as structured clones: for a record the page holds already that costs
 * its thread less than writing JSON text (bench/web/worker-post.mjs); a text route's runs of
 * events cross as the text the program sent, which the page never parses.
 */
function outboxFor(worker: WorkerPort): (message: WorkerMessage) => void {
  let outbox: WorkerMessage[] = []
  const flush = () => {
    if (outbox.length === 0) return
    const messages = outbox
    outbox = []
    worker.postMessage(messages.length === 1 ? messages[0] : messages)
  }
  return (message) => {
    if (outbox.length === 0) queueMicrotask(flush)
    outbox.push(message)
    if (outbox.length === OUTBOX_LIMIT) flush()
  }
}
