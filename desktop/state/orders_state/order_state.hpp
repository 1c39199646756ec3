#pragma once
// The order store: the latest accepted version of every order the workers reported, each
// with the number it was given when accepted, under its order key. Entries are never
// removed and never written to disk; the order-update handling is the only writer.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/domain/trade_dm/sequenced.hpp"
#include "desktop/dtos/orders_dtos/order_dto.hpp"
#include "desktop/state/orders_state/seq_counter.hpp"

namespace vozira_kelvo::state {

using domain::trade_dm::OrderWithSeq;
using vozira_shared::nats::nats_payload::ostrel::Order;

class OrderState {
public:
    // "client_order_id:" and the trimmed client order id, else "order_id:" and the trimmed
    // order id, else none.
    static std::optional<std::string> order_key(const Order& order);

    // Numbers the order and stores it under its key, replacing the version there; none
    // (nothing stored) for an order without a key.
    std::optional<OrderWithSeq> store(Order order);

    // The order stored under the trimmed client order id; none for a blank id.
    std::optional<OrderWithSeq> find_by_client_order_id(std::string_view client_order_id) const;

    // Every stored order by ascending seq.
    dtos::orders_dtos::OrderSnapshot snapshot() const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, OrderWithSeq> orders_;
    SeqCounter seq_;
};

}  // namespace vozira_kelvo::state
