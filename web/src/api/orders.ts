import * as commands from '@/shared/events.generated'
import type { OrderAuditFilter } from '@/shared/events.generated'

export {
  acknowledgeOrderAlert,
  appendOrderAuditEvent,
  orderAlertSnapshot as fetchOrderAlertSnapshot,
  orderSnapshot as fetchOrderSnapshot,
  outrightOrderOps,
  resolveOrderAlert,
  strategyOrderOps,
} from '@/shared/events.generated'

export const fetchOrderAuditSnapshot = (filter: OrderAuditFilter = {}) => commands.orderAuditSnapshot(filter)
