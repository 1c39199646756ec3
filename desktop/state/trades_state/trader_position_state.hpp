#pragma once
// The trader's positions, one list of rows for all trader accounts, as the broker reports
// them, one row per position (account, exchange, contract name and date): a packet carries
// every current row of one account and replaces that account's rows, and only those.
// Nothing is written to disk; the rows go only when the trader changes.

#include <shared_mutex>
#include <vector>

#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition;
using vozira_shared::nats::nats_payload::ostrel::TraderAccountPositionsPacket;

// What one packet changed: its rows, in packet order, and the account's stored rows whose
// position (account, exchange, contract name and date) none of them holds any more.
struct AppliedPositions {
    std::vector<TraderAccountPosition> updated;
    std::vector<TraderAccountPosition> removed;
};

class TraderPositionState {
public:
    // Removes every row of the packet's account (exact text) and stores the packet's rows in
    // packet order, each replacing the row of its position when one is stored (a row naming
    // another account, a position given twice), else appended.
    AppliedPositions apply_packet(TraderAccountPositionsPacket packet);

    // Every row in stored order.
    std::vector<TraderAccountPosition> snapshot() const;

    void clear();

private:
    mutable std::shared_mutex mutex_;
    std::vector<TraderAccountPosition> rows_;
};

}  // namespace vozira_kelvo::state
