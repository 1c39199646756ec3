#pragma once
// The order audit trail in memory: the newest events (50,000 by default) in the order they
// were added, the trimmed audit id of each to refuse a second copy, and the running number.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "desktop/dtos/orders_dtos/order_audit_dto.hpp"
#include "desktop/state/orders_state/seq_counter.hpp"

namespace vozira_kelvo::state {

using dtos::orders_dtos::OrderAuditEvent;
using dtos::orders_dtos::OrderAuditEventInput;
using dtos::orders_dtos::OrderAuditFilter;
using dtos::orders_dtos::OrderAuditSnapshot;

// A kept event, shared by the trail and the writer that appends it to its day file, so
// that handing it on copies nothing.
using SharedAuditEvent = std::shared_ptr<const OrderAuditEvent>;

// Whether the event passes every condition of the filter (limit aside): each text member
// that is not blank must equal the event's field, both trimmed, with A-Z folded.
bool passes(const OrderAuditFilter& filter, const OrderAuditEvent& event);

class OrderAuditState {
public:
    static constexpr std::size_t default_retention = 50'000;

    explicit OrderAuditState(std::size_t retention = default_retention) : retention_(retention) {}

    // The input numbered and kept with its audit id trimmed; none for a blank id or one
    // already kept.
    SharedAuditEvent append(OrderAuditEventInput input);
    // The kept events that pass the filter, in the held order, the last `limit` of them.
    OrderAuditSnapshot snapshot(const OrderAuditFilter& filter) const;
    // Adds events read back (oldest file first) with their numbers, skipping blank and kept
    // ids; numbering goes on after the highest. Gives the count added.
    std::size_t hydrate(dtos::orders_dtos::AuditFiles files);

private:
    void enforce_retention_locked();

    mutable std::shared_mutex mutex_;
    std::deque<SharedAuditEvent> events_;
    std::unordered_set<std::string> audit_ids_;
    SeqCounter seq_;
    std::size_t retention_;
};

}  // namespace vozira_kelvo::state
