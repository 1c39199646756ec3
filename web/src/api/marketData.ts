import * as commands from '@/shared/events.generated'
import { quiet } from './call'

export {
  mdDomSetVisibility,
  mdDomSnapshot,
  mdDomSubscribeSymbols,
  mdDomUnsubscribeSymbols,
  mdGreeksSetVisibility,
  mdGreeksSubscribeSymbols,
  mdGreeksUnsubscribeSymbols,
  mdSetVisibility,
  mdSubscribeSymbols,
  mdSurfaceSetVisibility,
  mdSurfaceSubscribeSymbols,
  mdSurfaceUnsubscribeSymbols,
  mdUnsubscribeSymbols,
} from '@/shared/events.generated'

export const mdPriceDecimalsSnapshot = () => commands.mdPriceDecimalsSnapshot(quiet)
