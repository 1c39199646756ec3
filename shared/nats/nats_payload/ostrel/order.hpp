/*
 * Carries what is known of an order from the worker to the back-end, and the list by which a
 * desktop settles its open orders after a session starts. Almost everything in Order is optional,
 * because adapters differ in what they report; an absent value means "not reported", never zero or
 * false. The canonical enums are for logic that must work across adapters, while the integer codes
 * beside them have meaning only for the adapter that sent them. The records derive and check
 * nothing, so related members may disagree or be present one without the other.
 */
#pragma once
// The order event: the state of one order at one update, as a worker saw it. Canonical
// values sit beside the adapter's raw codes, and prices and times that an adapter gives as
// text stay text. Every absent optional member is left out when written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct Order {
    // The only member that a read insists on; an event without it can't be tied to a contract. Its
    // parts are exchange, product and date, joined by backslashes, as in EXCHANGE\ag\202501.
    std::string contract_id;
    std::optional<std::string> api_id;
    std::optional<std::string> user_id;
    std::optional<std::string> trader_account;
    std::optional<std::string> exchange_name;
    std::optional<std::string> contract_name;
    std::optional<std::string> contract_date;
    // Optional, like the client order id, so code that looks up an order must cope with an event
    // that carries just one of the two.
    std::optional<std::string> order_id;
    // Since it may change, don't use it as a lasting key for an order: two events of one order can
    // carry different values.
    std::optional<std::string> broker_order_id;  // may change during the order's life
    // The canonical side. The similarly named order_side below is the adapter's integer, although
    // in the order requests order_side is the name of the canonical enum.
    std::optional<order_enums::CanonicalOrderSide> side;
    // A double, unlike the whole-number lots below, so that a fractional quantity such as 0.5
    // survives. Neither is computed from the other.
    std::optional<double> qty;
    std::optional<double> price;  // superseded by price1 and price2
    // Text here but a double in the order requests, so comparing the two needs a conversion. As
    // text, "6.93" and "6.930" are different values, and the defaulted comparison below treats
    // them so.
    std::optional<std::string> price1;
    std::optional<std::string> price2;
    std::optional<order_enums::OrderType> order_type;
    std::optional<order_enums::TimeInForce> time_in_force;
    // The canonical flag. The plain open_close and upstream_open_close further down are adapter
    // integers, and the three are filled and compared independently.
    std::optional<order_enums::CanonicalOpenClose> canonical_open_close;
    std::optional<order_enums::CanonicalHedgeFlag> canonical_hedge_flag;
    // Use this rather than status_code to decide what state an order is in: a raw code such as 3
    // may mean different things from different adapters.
    std::optional<order_enums::CanonicalOrderStatus> status;
    std::optional<std::int32_t> status_code;
    std::optional<std::int32_t> order_side;
    // This and the next two counts are stored as reported. With lots 10 and amount_filled 4,
    // remaining_qty may still be none; no code here fills in the 6.
    std::optional<std::int32_t> lots;
    std::optional<std::int32_t> amount_filled;
    std::optional<std::int32_t> remaining_qty;
    std::optional<double> average_price;
    std::optional<std::string> non_exec_reason;
    // The id the desktop gave the order in its add request, and so the link from an event back to
    // that request. It may be none, so check it before matching.
    std::optional<std::string> client_order_id;
    std::optional<std::string> original_order_id;
    std::optional<std::string> good_till_date;
    std::optional<std::int32_t> open_close;
    std::optional<std::int32_t> hedge_flag;
    std::optional<std::int32_t> upstream_open_close;
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    // Has three states. Testing the optional itself asks whether the adapter reported the flag, so
    // a reported false still passes that test; read the contained value to get the answer.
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
    // Lets a reader join an amended order to the record it holds under the earlier client order
    // id.
    std::optional<std::string> prev_client_order_id;
    // This and the times that follow are separate text values from different sources. Nothing here
    // brings them to one format or time zone, so order events by them only after parsing.
    std::optional<std::string> timestamp;
    std::optional<std::string> last_updated_time;
    std::optional<std::string> submit_time;
    // A plain string, unlike the other times, so there is no absent state to test: empty is the
    // mark for "not given". An input with null and one with "" therefore read as equal.
    std::string exchange_update_time;  // null reads as empty
    std::optional<std::string> insert_time;
    // Not optional: an event without it still yields a default record, so a reader can use the
    // member without a presence check.
    PipelineTimestamps latency;

    // Covers every member, latency and the update times included. Two events that show the same
    // order state but passed through at different moments compare unequal, so this can't serve as
    // a test for "nothing changed in the order".
    friend bool operator==(const Order&, const Order&) = default;

    static constexpr std::string_view wire_name = "Order";
    static constexpr std::string_view wire_doc = "Canonical order event sent from worker → backend.";
    // The list follows the declaration order. For each entry, documented adds a description for
    // the other side and changes neither the value nor the way it is read.
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = Order;
        // These two flags go together: a member missing from the input reads as none, and none is
        // left out again on writing, so reading and writing back adds no nulls for it.
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("contract_id", &T::contract_id, Read::required)
                .documented("Canonical contract identifier (e.g. \"SHFE\\\\ag\\\\202501\")."),
            member("api_id", &T::api_id, opt, omit)
                .documented("Adapter id / connection id that produced the order, if provided."),
            member("user_id", &T::user_id, opt, omit)
                .documented("User id from adapter, if available."),
            member("trader_account", &T::trader_account, opt, omit)
                .documented("Trader account associated with the order, if provided by adapter."),
            member("exchange_name", &T::exchange_name, opt, omit)
                .documented("Exchange name from adapter (e.g. \"SGX\"), if available."),
            member("contract_name", &T::contract_name, opt, omit)
                .documented("Raw contract name/code from adapter (e.g. \"ZUC\"), if available."),
            member("contract_date", &T::contract_date, opt, omit)
                .documented("Contract date/expiry code from adapter (e.g. \"202603\"), if available."),
            member("order_id", &T::order_id, opt, omit)
                .documented("User-facing/execution-side order identifier, if available."),
            member("broker_order_id", &T::broker_order_id, opt, omit)
                .documented("Broker/vendor-side mutable order identifier, if available."),
            member("side", &T::side, opt, omit)
                .documented("Canonical side of the order (e.g. \"buy\"/\"sell\")."),
            // Left out when absent, never written as null: described as a plain number.
            member("qty", &T::qty, opt, omit)
                .described_as<double>()
                .documented("Requested quantity (may be fractional in some markets)."),
            member("price", &T::price, opt, omit)
                .documented("Order price, if applicable (deprecated; prefer price1 / price2)."),
            member("price1", &T::price1, opt, omit)
                .documented("Raw adapter primary price field as string (e.g. \"6.93\"), when preserved."),
            member("price2", &T::price2, opt, omit)
                .documented("Raw adapter secondary price field as string, when provided."),
            member("order_type", &T::order_type, opt, omit)
                .documented("Canonical order type (e.g. \"market\", \"limit\", \"twap\")."),
            member("time_in_force", &T::time_in_force, opt, omit)
                .documented("Canonical time-in-force for the order (e.g. \"day\", \"gtc\", \"gtd\")."),
            member("canonical_open_close", &T::canonical_open_close, opt, omit)
                .documented("Canonical open/close flag."),
            member("canonical_hedge_flag", &T::canonical_hedge_flag, opt, omit)
                .documented("Canonical hedge flag."),
            member("status", &T::status, opt, omit)
                .documented("Canonical order status (e.g. \"submitted\", \"working\", \"filled\")."),
            member("status_code", &T::status_code, opt, omit)
                .documented("Raw adapter-specific numeric status code, when available (e.g. 3, 8, ...)."),
            member("order_side", &T::order_side, opt, omit)
                .documented("Raw adapter-specific order side code, when available."),
            member("lots", &T::lots, opt, omit)
                .documented("Requested lots/quantity at adapter level, if available."),
            member("amount_filled", &T::amount_filled, opt, omit)
                .documented("Filled quantity at adapter level, if reported separately."),
            member("remaining_qty", &T::remaining_qty, opt, omit)
                .documented("Remaining working quantity at adapter level, if reported separately."),
            member("average_price", &T::average_price, opt, omit)
                .documented("Average fill price, when reported by adapter."),
            member("non_exec_reason", &T::non_exec_reason, opt, omit)
                .documented("Adapter-specific non-execution reason, if present."),
            member("client_order_id", &T::client_order_id, opt, omit)
                .documented("Client order id associated with this order, if any."),
            member("original_order_id", &T::original_order_id, opt, omit)
                .documented("Original upstream order id associated with this order, when provided by adapter."),
            member("good_till_date", &T::good_till_date, opt, omit)
                .documented("Good-till date (ISO string) for GTC-style orders, if provided."),
            member("open_close", &T::open_close, opt, omit)
                .documented("Open/close flag from adapter, if available."),
            member("hedge_flag", &T::hedge_flag, opt, omit)
                .documented("Hedge flag from adapter, if available."),
            member("upstream_open_close", &T::upstream_open_close, opt, omit)
                .documented("Upstream open/close code from adapter, if provided."),
            member("c_book", &T::c_book, opt, omit)
                .documented("Optional book identifier/tag."),
            member("c_strategy", &T::c_strategy, opt, omit)
                .documented("Optional strategy identifier/tag."),
            member("is_fixed_price", &T::is_fixed_price, opt, omit)
                .documented("Whether the order is fixed-price at adapter level."),
            member("remarks", &T::remarks, opt, omit)
                .documented("Free-form remarks/notes, if present."),
            member("idb", &T::idb, opt, omit)
                .documented("Optional upstream idb / internal desk/bridge tag."),
            member("min_volume", &T::min_volume, opt, omit)
                .documented("Minimum volume constraint at adapter level, if any."),
            member("order_reference", &T::order_reference, opt, omit)
                .documented("Optional order reference/ticket id, if present."),
            member("related_order_id", &T::related_order_id, opt, omit)
                .documented("Optional alternate / related order id, if present."),
            member("auto_close_price", &T::auto_close_price, opt, omit)
                .documented("Optional auto-close price from adapter, if present."),
            member("auto_cancel_time", &T::auto_cancel_time, opt, omit)
                .documented("Optional auto-cancel time (ISO string) from adapter, if present."),
            member("broker_contract_symbol", &T::broker_contract_symbol, opt, omit)
                .documented("Broker-specific contract symbol, when provided."),
            member("trade_date", &T::trade_date, opt, omit)
                .documented("Trade/order date as reported by adapter (ISO string)."),
            member("original_user_id", &T::original_user_id, opt, omit)
                .documented("Original user id for the order, if different from user_id."),
            member("prev_client_order_id", &T::prev_client_order_id, opt, omit)
                .documented("Previous client order id for amended orders, if provided."),
            member("timestamp", &T::timestamp, opt, omit)
                .documented("Optional timestamp (ISO string from Zelk)."),
            member("last_updated_time", &T::last_updated_time, opt, omit)
                .documented("Adapter raw last-updated time, when provided separately from exchange update time."),
            member("submit_time", &T::submit_time, opt, omit)
                .documented("Adapter raw submit/creation time, when provided separately from exchange update time."),
            member("exchange_update_time", &T::exchange_update_time, Read::null_as_empty)
                .documented("Exchange-side last update time (ISO string).\nBackward compatibility: missing/null from older adapters is normalized to empty string."),
            member("insert_time", &T::insert_time, opt, omit)
                .documented("Optional insert/creation time from adapter (ISO string)."),
            member("latency", &T::latency, Read::defaulted),
        };
    }
};

// The back-end's whole list of the trader's orders, as it reported them to a session right
// after the session was authenticated: every order it still keeps, by its ids. The desktop
// ends the orders it holds as working from before `authenticated_ms` that the list lacks.
struct OrderListEvent {
    // The cut-off for ending orders. With a value of 5000, a working order from 4000 that the list
    // lacks is ended, while one from 6000 stays, as the list may have been made before it. Current
    // epoch milliseconds, around 1,700,000,000,000, are far beyond the 32-bit limit of
    // 4,294,967,295, hence the 64-bit type.
    std::uint64_t authenticated_ms = 0;  // when the session was authenticated, epoch milliseconds
    // Kept apart from order_ids because an order may be known by just one of its ids. Don't pair
    // the two lists by position; nothing here makes them equally long or equally ordered.
    std::vector<std::string> client_order_ids;
    std::vector<std::string> order_ids;

    friend bool operator==(const OrderListEvent&, const OrderListEvent&) = default;

    static constexpr std::string_view wire_name = "OrderListEvent";
    // Every member is required. An empty list is a meaningful statement that the back-end keeps no
    // orders, and would end the older working ones, so a missing list must fail the read and not
    // pass for an empty one.
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = OrderListEvent;
        return std::tuple{member("authenticated_ms", &T::authenticated_ms, Read::required),
                          member("client_order_ids", &T::client_order_ids, Read::required),
                          member("order_ids", &T::order_ids, Read::required)};
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
