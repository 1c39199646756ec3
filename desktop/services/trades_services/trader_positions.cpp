/*
 * Applies a position packet to the stored rows first, then tells the pages what that changed,
 * updates before removals; both lists come from the one `apply_packet` result, so events follow
 * the state.
 */
#include "desktop/services/trades_services/trader_positions.hpp"

#include <utility>

#include "desktop/outbound_events/emit_managers.hpp"

namespace vozira_kelvo::services::trades_services {

void handle_trader_positions(app::AppHandle& app, state::TraderPositionState& positions,
                             vozira_shared::nats::nats_payload::ostrel::TraderAccountPositionsPacket packet) {
    auto applied = positions.apply_packet(std::move(packet));
    outbound_events::EmitTraderPositionManager::emit_positions(app, std::move(applied.updated));
    outbound_events::EmitTraderPositionManager::emit_removals(app, std::move(applied.removed));
}

}  // namespace vozira_kelvo::services::trades_services
