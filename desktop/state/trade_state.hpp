#pragma once
// Orders, fills, positions, the order audit trail and order alerts. The order and trade
// services fill them.

#include "desktop/state/orders_state/order_alert_state.hpp"
#include "desktop/state/orders_state/order_audit_state.hpp"
#include "desktop/state/orders_state/order_state.hpp"
#include "desktop/state/trades_state/trade_fill_state.hpp"
#include "desktop/state/trades_state/trader_position_state.hpp"
