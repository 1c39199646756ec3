#include "desktop/state/orders_state/order_state.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

constexpr std::string_view client_prefix = "client_order_id:";

}  // namespace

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
    OrderWithSeq version{seq_.take(), std::move(order)};
    orders_.insert_or_assign(std::move(*key), version);
    return version;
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

}  // namespace vozira_kelvo::state
