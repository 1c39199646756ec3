#include "desktop/state/orders_state/order_state.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "shared/json/codec.hpp"
#include "shared/utils/utc_time.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

constexpr std::string_view client_prefix = "client_order_id:";

bool is_terminal(const Order& order) { return order.status && is_terminal_status(*order.status); }

// The version's contents as one text, without the marks each delivery stamps anew.
std::string contents(Order order) {
    order.latency = {};
    return vozira_shared::json::write_text(order);
}

// Of two different versions with the same update time, whether the incoming one is the
// later. The wire keeps no order among them (the broker sends every order's current state
// again after a reconnection, amid the live updates), so the arrival order is no evidence.
// An order's fills only grow, so a version filled further is the later one; beyond that a
// fixed order of the contents decides, so that every arrival order settles on the same
// version.
bool later_of_the_same_time(const Order& incoming, const std::string& incoming_text, const Order& stored,
                            const std::string& stored_text) {
    const auto incoming_filled = incoming.amount_filled.value_or(0);
    const auto stored_filled = stored.amount_filled.value_or(0);
    if (incoming_filled != stored_filled) return incoming_filled > stored_filled;
    return incoming_text > stored_text;
}

// Whether the incoming version replaces the stored one. An order that has ended stays ended,
// so an ended version replaces a live one and never the reverse, whatever their times say.
// Otherwise versions go by their update times (the order record carries no sequence of the
// back-end's own); a version without a time never replaces one that has one. A repeat of
// the stored version is delivered again as it is; two versions without any time have only
// their arrival to go by.
bool supersedes(const Order& incoming, const Order& stored) {
    if (is_terminal(stored) != is_terminal(incoming)) return is_terminal(incoming);
    const auto stored_time = order_update_time(stored);
    const auto incoming_time = order_update_time(incoming);
    if (stored_time && (!incoming_time || *incoming_time < *stored_time)) return false;
    if (incoming_time && (!stored_time || *incoming_time > *stored_time)) return true;
    if (!stored_time) return true;
    const auto incoming_text = contents(incoming);
    const auto stored_text = contents(stored);
    return incoming_text == stored_text || later_of_the_same_time(incoming, incoming_text, stored, stored_text);
}

}  // namespace

bool is_terminal_status(CanonicalOrderStatus status) {
    using enum CanonicalOrderStatus;
    switch (status) {
        case filled: case cancelled: case expired: case rejected: case bal_cancelled: case cancel_held_order:
        case external_cancelled: case completed:
            return true;
        default:
            return false;
    }
}

std::optional<std::int64_t> parse_order_time_ms(std::string_view text) {
    using namespace vozira_shared::utils;
    const auto trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    auto time = parse_rfc3339(trimmed);
    if (!time) time = parse_utc_date_time(trimmed);
    if (!time) return std::nullopt;
    return std::chrono::floor<std::chrono::milliseconds>(*time).time_since_epoch().count();
}

std::optional<std::int64_t> order_update_time(const Order& order) {
    std::optional<std::int64_t> latest;
    auto consider = [&](std::string_view text) {
        if (auto ms = parse_order_time_ms(text); ms && (!latest || *ms > *latest)) latest = ms;
    };
    consider(order.exchange_update_time);
    for (const auto* field : {&order.last_updated_time, &order.submit_time, &order.insert_time, &order.timestamp})
        if (*field) consider(**field);
    return latest;
}

std::optional<std::string> OrderState::order_key(const Order& order) {
    using vozira_shared::utils::non_blank;
    if (auto id = non_blank(order.client_order_id)) return std::string(client_prefix) + *id;
    if (auto id = non_blank(order.order_id)) return "order_id:" + *id;
    return std::nullopt;
}

std::optional<OrderWithSeq> OrderState::store(Order order) {
    auto key = order_key(order);
    if (!key) return std::nullopt;
    std::unique_lock lock(mutex_);
    auto [at, added] = orders_.try_emplace(std::move(*key));
    if (!added && !supersedes(order, at->second.order)) return std::nullopt;
    at->second = OrderWithSeq{seq_.take(), std::move(order)};
    return at->second;
}

std::optional<OrderWithSeq> OrderState::find_by_client_order_id(std::string_view client_order_id) const {
    const auto id = vozira_shared::utils::trim_white_space(client_order_id);
    if (id.empty()) return std::nullopt;
    const auto key = std::string(client_prefix) + std::string(id);
    std::shared_lock lock(mutex_);
    auto found = orders_.find(key);
    if (found == orders_.end()) return std::nullopt;
    return found->second;
}

dtos::orders_dtos::OrderSnapshot OrderState::snapshot() const {
    dtos::orders_dtos::OrderSnapshot out;
    {
        std::shared_lock lock(mutex_);
        out.orders.reserve(orders_.size());
        for (const auto& [key, version] : orders_) out.orders.push_back(version);
        out.last_seq = seq_.last_seq();
    }
    std::ranges::stable_sort(out.orders, {}, &OrderWithSeq::seq);
    return out;
}

std::vector<OrderWithSeq> OrderState::missing_from(const OrderListEvent& list) const {
    using vozira_shared::utils::non_blank;
    auto trimmed_set = [](const std::vector<std::string>& ids) {
        std::unordered_set<std::string> set;
        for (const auto& id : ids)
            if (auto kept = non_blank(id)) set.insert(std::move(*kept));
        return set;
    };
    const auto client_order_ids = trimmed_set(list.client_order_ids);
    const auto order_ids = trimmed_set(list.order_ids);
    auto listed = [](const std::unordered_set<std::string>& set, const std::optional<std::string>& id) {
        auto kept = non_blank(id);
        return kept && set.contains(*kept);
    };
    auto gone = [&](const Order& order) {
        const auto arrived = order.latency.backend_received_ms;
        return !is_terminal(order) && arrived && *arrived < list.authenticated_ms &&
               !listed(client_order_ids, order.client_order_id) && !listed(order_ids, order.order_id);
    };
    std::vector<OrderWithSeq> out;
    {
        std::shared_lock lock(mutex_);
        for (const auto& [key, version] : orders_)
            if (gone(version.order)) out.push_back(version);
    }
    std::ranges::sort(out, {}, &OrderWithSeq::seq);
    return out;
}

void OrderState::clear() {
    std::unique_lock lock(mutex_);
    orders_.clear();
}

}  // namespace vozira_kelvo::state
