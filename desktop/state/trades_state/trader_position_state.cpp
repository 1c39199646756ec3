/*
 * Replaces one account's rows per packet and reports what changed. The removed rows are worked out
 * against the packet before the new rows go in, all under one exclusive lock, so a snapshot sees
 * either the old rows of the account or the new ones. Rows are matched by the tuple from
 * position_of alone; their other fields play no part.
 */
#include "desktop/state/trades_state/trader_position_state.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>
#include <utility>

namespace vozira_kelvo::state {

namespace {

auto position_of(const TraderAccountPosition& row) {
    return std::tie(row.trader_account, row.exchange_name, row.contract_name, row.contract_date);
}

bool holds_position(const std::vector<TraderAccountPosition>& rows, const TraderAccountPosition& row) {
    return std::ranges::any_of(rows, [&](const auto& other) { return position_of(other) == position_of(row); });
}

}  // namespace

AppliedPositions TraderPositionState::apply_packet(TraderAccountPositionsPacket packet) {
    AppliedPositions applied;
    {
        std::unique_lock lock(mutex_);
        auto removed = std::ranges::stable_partition(
            rows_, [&](const auto& row) { return row.trader_account != packet.trader_account; });
        for (auto& row : removed)
            if (!holds_position(packet.trader_account_positions, row)) applied.removed.push_back(std::move(row));
        // Drops the account's whole range, including the rows the loop has moved from; the other
        // accounts' rows stand before it in their old order.
        rows_.erase(removed.begin(), removed.end());
        for (const auto& row : packet.trader_account_positions) {
            auto same = std::ranges::find_if(rows_, [&](const auto& kept) { return position_of(kept) == position_of(row); });
            if (same == rows_.end()) rows_.push_back(row);
            else *same = row;
        }
    }
    applied.updated = std::move(packet.trader_account_positions);
    return applied;
}

std::vector<TraderAccountPosition> TraderPositionState::snapshot() const {
    std::shared_lock lock(mutex_);
    return rows_;
}

void TraderPositionState::clear() {
    std::unique_lock lock(mutex_);
    rows_.clear();
}

}  // namespace vozira_kelvo::state
