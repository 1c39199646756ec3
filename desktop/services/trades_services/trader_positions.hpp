#pragma once
// The position packets the Zelk worker reports: each replaces its account's rows, and the
// pages hear of every row it holds and of every row of the account it no longer holds.

#include "desktop/app/app_handle.hpp"
#include "desktop/state/trades_state/trader_position_state.hpp"

namespace vozira_kelvo::services::trades_services {

// Applied, then one update event per row of the packet and one removal event per row of
// its account whose position the packet no longer holds, all on "trade:positions".
void handle_trader_positions(app::AppHandle& app, state::TraderPositionState& positions,
                             vozira_shared::nats::nats_payload::ostrel::TraderAccountPositionsPacket packet);

}  // namespace vozira_kelvo::services::trades_services
