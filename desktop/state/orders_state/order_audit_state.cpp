/*
 * Keeps a bounded, numbered trail of order events and answers filtered queries on it. New events
 * come through append and events read back come through hydrate; both refuse an id already held,
 * add at the back and then let the oldest fall off the front. The deque, the id set and the
 * counter change together under one exclusive lock, while snapshot reads them under a shared one.
 */
#include "desktop/state/orders_state/order_audit_state.hpp"

#include <algorithm>
#include <mutex>
#include <ranges>
#include <utility>

#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

using vozira_shared::utils::trim_white_space;

// A missing or blank condition matches anything, but a real one fails on an absent field. So "
// Filled " matches "filled".
bool condition_holds(const std::optional<std::string>& wanted, const std::optional<std::string>& field) {
    if (!wanted) return true;
    const auto value = trim_white_space(*wanted);
    if (value.empty()) return true;
    if (!field) return false;
    const auto held = trim_white_space(*field);
    // The sizes are compared first because this form of std::equal reads as many characters from
    // value as held has.
    return held.size() == value.size() &&
           std::equal(held.begin(), held.end(), value.begin(), [](char a, char b) {
               return vozira_shared::utils::to_ascii_lower(a) == vozira_shared::utils::to_ascii_lower(b);
           });
}

std::optional<std::string> as_optional(const std::string& text) { return text; }

}  // namespace

bool passes(const OrderAuditFilter& filter, const OrderAuditEvent& event) {
    return condition_holds(filter.order_id, event.order_id) &&
           condition_holds(filter.client_order_id, event.client_order_id) &&
           condition_holds(filter.original_order_id, event.original_order_id) &&
           condition_holds(filter.related_order_id, event.related_order_id) &&
           condition_holds(filter.account, event.account) && condition_holds(filter.action, as_optional(event.action)) &&
           condition_holds(filter.status, as_optional(event.status));
}

SharedAuditEvent OrderAuditState::append(OrderAuditEventInput input) {
    auto id = std::string(trim_white_space(input.audit_id));
    if (id.empty()) return nullptr;
    std::unique_lock lock(mutex_);
    if (audit_ids_.contains(id)) return nullptr;
    input.audit_id = id;
    // The number is taken only after both refusals, so a refused input leaves no gap.
    auto event = std::make_shared<const OrderAuditEvent>(seq_.take(), std::move(input));
    audit_ids_.insert(std::move(id));
    events_.push_back(event);
    enforce_retention_locked();
    return event;
}

OrderAuditSnapshot OrderAuditState::snapshot(const OrderAuditFilter& filter) const {
    OrderAuditSnapshot out;
    std::shared_lock lock(mutex_);
    // Newest first, so a limit stops the walk; turned round at the end.
    const auto limit = filter.limit.value_or(events_.size());
    // Capped by the held count, so a huge limit reserves no more than the trail could fill.
    out.events.reserve(std::min(limit, events_.size()));
    for (auto event = events_.rbegin(); event != events_.rend() && out.events.size() < limit; ++event)
        if (passes(filter, **event)) out.events.push_back(*event);
    std::ranges::reverse(out.events);
    // The trail's own last number, which can be above that of the last event the filter let
    // through.
    out.last_seq = seq_.last_seq();
    return out;
}

std::size_t OrderAuditState::hydrate(dtos::orders_dtos::AuditFiles files) {
    std::unique_lock lock(mutex_);
    std::size_t added = 0;
    for (auto& event : files | std::views::join) {
        auto id = std::string(trim_white_space(event.audit_id));
        if (id.empty() || audit_ids_.contains(id)) continue;
        // With 3 next, an event numbered 7 makes 8 next; a lower one changes nothing.
        seq_.raise_to(SeqCounter::after(event.seq));
        audit_ids_.insert(std::move(id));
        events_.push_back(std::make_shared<const OrderAuditEvent>(std::move(event)));
        ++added;
    }
    enforce_retention_locked();
    return added;
}

void OrderAuditState::enforce_retention_locked() {
    while (events_.size() > retention_) {
        // Trimmed again because hydrated events keep their id as read, while the set holds the
        // trimmed form.
        audit_ids_.erase(std::string(trim_white_space(events_.front()->audit_id)));
        events_.pop_front();
    }
}

}  // namespace vozira_kelvo::state
