#pragma once
// Orders, fills, positions, the order audit trail and order alerts. The order services
// fill them.

#include "desktop/state/orders_state/order_alert_state.hpp"
#include "desktop/state/orders_state/order_audit_state.hpp"
#include "desktop/state/orders_state/order_state.hpp"

namespace vozira_kelvo::state {

struct TradeFillState {};      // no fills
struct TraderPositionState {}; // no positions

}  // namespace vozira_kelvo::state
