/*
 * Derives an order's text keys in two layers: the stream key picks an id, and the queue key builds
 * on that result, so a change to the first alters both.
 */
#include "desktop/domain/trade_dm/order_key.hpp"

#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::domain::trade_dm {

namespace {

constexpr std::string_view strategy_exchange = "STRATEGY";

bool is_strategy_order(const vozira_shared::nats::nats_payload::ostrel::Order& order) {
    using vozira_shared::utils::to_ascii_upper;
    using vozira_shared::utils::trim_white_space;
    if (order.exchange_name && to_ascii_upper(trim_white_space(*order.exchange_name)) == strategy_exchange) return true;
    // The backslash is part of the prefix, so " strategy\x" matches after trimming and
    // upper-casing, while "STRATEGYX" does not.
    return to_ascii_upper(trim_white_space(order.contract_id)).starts_with(std::string(strategy_exchange) + "\\");
}

}  // namespace

std::optional<std::string> order_stream_key(const vozira_shared::nats::nats_payload::ostrel::Order& order) {
    using vozira_shared::utils::non_blank;
    const auto order_id = non_blank(order.order_id);
    // Tested before the client order id: with order id 7 and client id c1, a strategy order gives
    // "order:7", another order gives "c1".
    if (order_id && is_strategy_order(order)) return "order:" + *order_id;
    if (auto client_order_id = non_blank(order.client_order_id)) return client_order_id;
    if (order_id) return "order_id:" + *order_id;
    return std::nullopt;
}

std::optional<std::string> order_queue_key(const vozira_shared::nats::nats_payload::ostrel::Order& order) {
    auto key = order_stream_key(order);
    if (key && order.status) *key += '\x1f' + std::to_string(static_cast<int>(*order.status));
    return key;
}

}  // namespace vozira_kelvo::domain::trade_dm
