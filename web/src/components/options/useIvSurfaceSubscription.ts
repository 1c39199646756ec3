// The one option family a surface panel holds on the surface stream: the selected key while
// the panel shows, nothing while it is hidden or closed. Changes run one at a time; a failed
// command is written to the console and changes nothing else.
import type { MarketDataSourceIdDto } from '@/api/types'
import { createSerialRunner, isSourceReady } from '@/components/dom/depthPriceSubscriptions'
import { MarketDataSurfaceService } from '@/services/marketDataServices'
import { surfaceItem } from './ivSurfaceView'

export interface SurfacePort {
  subscribeItems: typeof MarketDataSurfaceService.subscribeItems
  unsubscribeItems: typeof MarketDataSurfaceService.unsubscribeItems
  setVisibility: (source: MarketDataSourceIdDto, visible: boolean) => Promise<unknown>
}

const OWNER = '[IvSurfacePanel]'
const logged = (message: string) => (failure: unknown) => console.warn(`${OWNER} ${message}`, failure)

export function createSurfaceSubscription(
  wanted: () => { source: MarketDataSourceIdDto | null; key: string | null; visible: boolean },
  port: SurfacePort = MarketDataSurfaceService,
) {
  let subscribed: string | null = null
  let subscribedSource: MarketDataSourceIdDto | null = null

  async function send(change: 'subscribe' | 'unsubscribe', source: MarketDataSourceIdDto, key: string): Promise<void> {
    const item = surfaceItem(key)
    if (!item) return
    const call = change === 'subscribe' ? port.subscribeItems : port.unsubscribeItems
    await call(source, [item]).catch(logged(`${change} failed`))
  }

  async function step(): Promise<void> {
    const { source, key, visible } = wanted()
    if (!isSourceReady(source)) return
    const target = visible ? key : null
    if (subscribed && subscribed !== target) await send('unsubscribe', subscribedSource ?? source, subscribed)
    if (target && target !== subscribed) await send('subscribe', source, target)
    subscribed = target
    subscribedSource = source
  }

  const runner = createSerialRunner(step, 'IvSurfacePanel')

  /** The visibility last told, so that opening and becoming visible at once tell it once. */
  let told: boolean | null = null

  /** Tells the desktop program whether the panel shows (when that changed), then brings the held key in line. */
  async function setVisibility(source: MarketDataSourceIdDto | null, visible: boolean, initial = false): Promise<void> {
    if (isSourceReady(source) && told !== visible) {
      told = visible
      await port.setVisibility(source, visible).catch(logged(`${initial ? 'initial ' : ''}setVisibility(${visible}) failed`))
    }
    await runner.request()
  }

  return {
    sync: () => runner.request(),
    setVisibility,
    subscribed: () => subscribed,
  }
}
