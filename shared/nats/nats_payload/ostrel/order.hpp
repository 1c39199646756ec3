#pragma once
// The order event: the state of one order at one update, as a worker saw it. Canonical
// values sit beside the adapter's raw codes, and prices and times that an adapter gives as
// text stay text. Every absent optional member is left out when written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct Order {
    std::string contract_id;
    std::optional<std::string> api_id;
    std::optional<std::string> user_id;
    std::optional<std::string> trader_account;
    std::optional<std::string> exchange_name;
    std::optional<std::string> contract_name;
    std::optional<std::string> contract_date;
    std::optional<std::string> order_id;
    std::optional<std::string> broker_order_id;  // may change during the order's life
    std::optional<order_enums::CanonicalOrderSide> side;
    std::optional<double> qty;
    std::optional<double> price;  // superseded by price1 and price2
    std::optional<std::string> price1;
    std::optional<std::string> price2;
    std::optional<order_enums::OrderType> order_type;
    std::optional<order_enums::TimeInForce> time_in_force;
    std::optional<order_enums::CanonicalOpenClose> canonical_open_close;
    std::optional<order_enums::CanonicalHedgeFlag> canonical_hedge_flag;
    std::optional<order_enums::CanonicalOrderStatus> status;
    std::optional<std::int32_t> status_code;
    std::optional<std::int32_t> order_side;
    std::optional<std::int32_t> lots;
    std::optional<std::int32_t> amount_filled;
    std::optional<std::int32_t> remaining_qty;
    std::optional<double> average_price;
    std::optional<std::string> non_exec_reason;
    std::optional<std::string> client_order_id;
    std::optional<std::string> original_order_id;
    std::optional<std::string> good_till_date;
    std::optional<std::int32_t> open_close;
    std::optional<std::int32_t> hedge_flag;
    std::optional<std::int32_t> upstream_open_close;
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    std::optional<bool> is_fixed_price;
    std::optional<std::string> remarks;
    std::optional<std::string> idb;
    std::optional<std::int32_t> min_volume;
    std::optional<std::string> order_reference;
    std::optional<std::string> related_order_id;
    std::optional<std::string> auto_close_price;
    std::optional<std::string> auto_cancel_time;
    std::optional<std::string> broker_contract_symbol;
    std::optional<std::string> trade_date;
    std::optional<std::string> original_user_id;
    std::optional<std::string> prev_client_order_id;
    std::optional<std::string> timestamp;
    std::optional<std::string> last_updated_time;
    std::optional<std::string> submit_time;
    std::string exchange_update_time;  // null reads as empty
    std::optional<std::string> insert_time;
    PipelineTimestamps latency;

    friend bool operator==(const Order&, const Order&) = default;

    static constexpr std::string_view wire_name = "Order";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = Order;
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("contract_id", &T::contract_id, Read::required),
            member("api_id", &T::api_id, opt, omit),
            member("user_id", &T::user_id, opt, omit),
            member("trader_account", &T::trader_account, opt, omit),
            member("exchange_name", &T::exchange_name, opt, omit),
            member("contract_name", &T::contract_name, opt, omit),
            member("contract_date", &T::contract_date, opt, omit),
            member("order_id", &T::order_id, opt, omit),
            member("broker_order_id", &T::broker_order_id, opt, omit),
            member("side", &T::side, opt, omit),
            member("qty", &T::qty, opt, omit),
            member("price", &T::price, opt, omit),
            member("price1", &T::price1, opt, omit),
            member("price2", &T::price2, opt, omit),
            member("order_type", &T::order_type, opt, omit),
            member("time_in_force", &T::time_in_force, opt, omit),
            member("canonical_open_close", &T::canonical_open_close, opt, omit),
            member("canonical_hedge_flag", &T::canonical_hedge_flag, opt, omit),
            member("status", &T::status, opt, omit),
            member("status_code", &T::status_code, opt, omit),
            member("order_side", &T::order_side, opt, omit),
            member("lots", &T::lots, opt, omit),
            member("amount_filled", &T::amount_filled, opt, omit),
            member("remaining_qty", &T::remaining_qty, opt, omit),
            member("average_price", &T::average_price, opt, omit),
            member("non_exec_reason", &T::non_exec_reason, opt, omit),
            member("client_order_id", &T::client_order_id, opt, omit),
            member("original_order_id", &T::original_order_id, opt, omit),
            member("good_till_date", &T::good_till_date, opt, omit),
            member("open_close", &T::open_close, opt, omit),
            member("hedge_flag", &T::hedge_flag, opt, omit),
            member("upstream_open_close", &T::upstream_open_close, opt, omit),
            member("c_book", &T::c_book, opt, omit),
            member("c_strategy", &T::c_strategy, opt, omit),
            member("is_fixed_price", &T::is_fixed_price, opt, omit),
            member("remarks", &T::remarks, opt, omit),
            member("idb", &T::idb, opt, omit),
            member("min_volume", &T::min_volume, opt, omit),
            member("order_reference", &T::order_reference, opt, omit),
            member("related_order_id", &T::related_order_id, opt, omit),
            member("auto_close_price", &T::auto_close_price, opt, omit),
            member("auto_cancel_time", &T::auto_cancel_time, opt, omit),
            member("broker_contract_symbol", &T::broker_contract_symbol, opt, omit),
            member("trade_date", &T::trade_date, opt, omit),
            member("original_user_id", &T::original_user_id, opt, omit),
            member("prev_client_order_id", &T::prev_client_order_id, opt, omit),
            member("timestamp", &T::timestamp, opt, omit),
            member("last_updated_time", &T::last_updated_time, opt, omit),
            member("submit_time", &T::submit_time, opt, omit),
            member("exchange_update_time", &T::exchange_update_time, Read::null_as_empty),
            member("insert_time", &T::insert_time, opt, omit),
            member("latency", &T::latency, Read::defaulted),
        };
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
