#include "desktop/state/orders_state/order_state.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "shared/utils/utc_time.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

constexpr std::string_view client_prefix = "client_order_id:";

// An incoming version older than the stored one by their update times.
bool is_stale(const Order& incoming, const Order& stored) {
    const auto incoming_time = order_update_time(incoming);
    if (!incoming_time) return false;
    const auto stored_time = order_update_time(stored);
    return stored_time && *incoming_time < *stored_time;
}

}  // namespace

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
    if (!added && is_stale(order, at->second.order)) return std::nullopt;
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

void OrderState::clear() {
    std::unique_lock lock(mutex_);
    orders_.clear();
}

}  // namespace vozira_kelvo::state
