import * as commands from '@/shared/events.generated'
import type { OrderAuditFilter } from '@/shared/events.generated'
import { quiet } from './call'

export {
  acknowledgeOrderAlert,
  appendOrderAuditEvent,
  orderAlertSnapshot as fetchOrderAlertSnapshot,
  orderSnapshot as fetchOrderSnapshot,
  outrightOrderOps,
  resolveOrderAlert,
  strategyOrderOps,
} from '@/shared/events.generated'

/** Quiet: whoever starts the audit trail logs a failure itself. */
export const fetchOrderAuditSnapshot = (filter: OrderAuditFilter = {}) => commands.orderAuditSnapshot(filter, quiet)
