#pragma once
// Orders, fills, positions, the order audit trail and order alerts. The order services
// fill them.

#include <cstddef>

namespace vozira_kelvo::state {

struct TradeFillState {};      // no fills
struct TraderPositionState {}; // no positions
struct OrderState {};          // no orders
struct OrderAlertState {};     // no alerts

struct OrderAuditState {
    static constexpr std::size_t default_retention = 50'000;  // events kept
    std::size_t retention_limit = default_retention;
};

}  // namespace vozira_kelvo::state
