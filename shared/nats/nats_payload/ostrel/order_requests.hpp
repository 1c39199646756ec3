/*
 * Carries one order action from the desktop in three layers: a request holds an action, the action
 * wraps a variant, and the variant holds the record for that kind. The outright and strategy
 * families have the same shape but share no record and name orders differently: outright cancels
 * and amends use the client's own id, strategy controls and amends use order_id. For a variant,
 * the codec data is a list of kind names that matches the alternatives by position. The zeros and
 * empty braces on members only give them a definite starting value; a sender has to set what
 * matters.
 */
#pragma once
// The desktop's requests to place, cancel, amend or control orders: outright orders on
// one contract and strategy orders on a strategy contract. Each request holds one action,
// tagged by its kind. The records hold no defaults and check no values; absent optional
// members are left out when written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_control_action.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

// ---------------------------------------------------------------------------------------
// Outright orders

// The slicing of a time-weighted order; algo_type 1 selects the FAK algorithm.
struct TwapOrderParams {
    // Durations with "seconds" in their names are doubles, so half a second is 0.5. The retry
    // times below are integers and their names state no unit, so don't mix them with these without
    // checking the consumer.
    double total_time_seconds = 0;
    double slice_time_seconds = 0;
    double order_size_variation_percent = 0;
    bool fak_fill = false;
    std::int32_t initial_offset = 0;
    double slice_time_variation_percent = 0;
    std::int32_t algo_type = 0;
    std::int32_t fak_retry_time = 0;
    std::int32_t last_slice_retry_time = 0;
    std::int32_t fak_offset = 0;
    std::int32_t soft_reject_limit = 0;
    double reject_wait_time_seconds = 0;
    double time_extension_percent = 0;

    friend bool operator==(const TwapOrderParams&, const TwapOrderParams&) = default;

    static constexpr std::string_view wire_name = "TwapOrderParams";
    // Every parameter is required, so a time-weighted order that brings this record brings all of
    // it. A missing one fails the read instead of passing as zero.
    static constexpr auto wire_members() {
        using json::member;
        using T = TwapOrderParams;
        constexpr auto req = json::Read::required;
        return std::tuple{
            member("total_time_seconds", &T::total_time_seconds, req),
            member("slice_time_seconds", &T::slice_time_seconds, req),
            member("order_size_variation_percent", &T::order_size_variation_percent, req),
            member("fak_fill", &T::fak_fill, req),
            member("initial_offset", &T::initial_offset, req),
            member("slice_time_variation_percent", &T::slice_time_variation_percent, req),
            member("algo_type", &T::algo_type, req),
            member("fak_retry_time", &T::fak_retry_time, req),
            member("last_slice_retry_time", &T::last_slice_retry_time, req),
            member("fak_offset", &T::fak_offset, req),
            member("soft_reject_limit", &T::soft_reject_limit, req),
            member("reject_wait_time_seconds", &T::reject_wait_time_seconds, req),
            member("time_extension_percent", &T::time_extension_percent, req),
        };
    }
};

// Names the contract by exchange, name and date in separate members, not by the single joined id
// that the order event carries.
struct NewOutrightOrder {
    std::string trader_account;
    std::string exchange_name;
    std::string contract_name;
    std::string contract_date;
    // Canonical enum, as are the other enum members here. The empty braces give the zero value,
    // which is not a considered choice of type; the wire requires the member, so a reader never
    // falls back on it.
    order_enums::OrderType order_type{};
    order_enums::TimeInForce time_in_force{};
    // The canonical enum, although the order event uses the same name for an adapter's integer and
    // calls the canonical one side. Copy between the two records by meaning, not by name;
    // open_close and hedge_flag differ in the same way.
    order_enums::CanonicalOrderSide order_side{};
    std::int32_t lots = 0;
    // Required, whatever the order type, so an order with no price of its own still sends a number
    // here. Zero can't be told from "no price" by this member alone.
    double price1 = 0;
    // None is left out when written, which keeps "no second price" distinct from a second price of
    // 0.
    std::optional<double> price2;
    order_enums::CanonicalOpenClose open_close{};
    order_enums::CanonicalHedgeFlag hedge_flag{};
    // Chosen by the sender before the order exists elsewhere. Nothing here makes it unique, so two
    // orders given the same id could not be told apart by a later cancel.
    std::string client_order_id;  // cancels, amends and order events name the order by it
    bool is_fixed_price = false;
    std::optional<std::string> remarks;
    std::optional<std::string> order_reference;
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    // Separate from order_type, and nothing here ties the two: setting these parameters doesn't
    // change the type, and choosing the type doesn't create them.
    std::optional<TwapOrderParams> twap;

    friend bool operator==(const NewOutrightOrder&, const NewOutrightOrder&) = default;

    static constexpr std::string_view wire_name = "NewOutrightOrder";
    static constexpr std::string_view wire_doc = "Add New Outright Order Request";
    // Wire names are string literals, so renaming a C++ member leaves the wire unchanged, while
    // editing a literal changes what the other side must read.
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = NewOutrightOrder;
        constexpr auto req = Read::required;
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("trader_account", &T::trader_account, req),
            member("exchange_name", &T::exchange_name, req),
            member("contract_name", &T::contract_name, req),
            member("contract_date", &T::contract_date, req),
            member("order_type", &T::order_type, req)
                .documented("Canonical order type (e.g. \"market\", \"limit\", \"twap\")."),
            member("time_in_force", &T::time_in_force, req)
                .documented("Canonical time-in-force for the order."),
            member("order_side", &T::order_side, req)
                .documented("Canonical order side (\"buy\nsell\")."),
            member("lots", &T::lots, req),
            member("price1", &T::price1, req),
            member("price2", &T::price2, opt, omit),
            member("open_close", &T::open_close, req)
                .documented("Canonical open/close flag."),
            member("hedge_flag", &T::hedge_flag, req)
                .documented("Canonical hedge flag."),
            member("client_order_id", &T::client_order_id, req),
            member("is_fixed_price", &T::is_fixed_price, req),
            member("remarks", &T::remarks, opt, omit),
            member("order_reference", &T::order_reference, opt, omit),
            member("c_book", &T::c_book, opt, omit),
            member("c_strategy", &T::c_strategy, opt, omit),
            member("twap", &T::twap, opt, omit),
        };
    }
};

// Names the order by client id alone, with no account, unlike the amend below.
struct CancelOutrightOrder {
    std::string client_order_id;
    // None is left out, so a cancel of an order with the id A1 and no type sends just
    // client_order_id within its action.
    std::optional<order_enums::OrderType> order_type;  // "twap" cancels a time-weighted order

    friend bool operator==(const CancelOutrightOrder&, const CancelOutrightOrder&) = default;

    static constexpr std::string_view wire_name = "CancelOutrightOrder";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = CancelOutrightOrder;
        return std::tuple{member("client_order_id", &T::client_order_id, Read::required),
                          member("order_type", &T::order_type, Read::optional, Write::omitted_when_none)};
    }
};

// Points at an existing order and holds the values to change. It has no place for contract, side
// or type, so changing one of those takes a cancel and a new order.
struct AmendOutrightOrder {
    std::string client_order_id;
    std::string trader_account;
    // None sends no lots at all, which is not the same as sending 0.
    std::optional<std::int32_t> lots;
    // Required, unlike the other values, so an amend that changes just the lots or the remarks
    // must still send a price here. Left at its initial 0, it is sent as 0.
    double price1 = 0;
    std::optional<double> price2;
    std::optional<std::string> remarks;
    std::optional<std::string> order_reference;
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;

    friend bool operator==(const AmendOutrightOrder&, const AmendOutrightOrder&) = default;

    static constexpr std::string_view wire_name = "AmendOutrightOrder";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = AmendOutrightOrder;
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("client_order_id", &T::client_order_id, Read::required),
            member("trader_account", &T::trader_account, Read::required),
            member("lots", &T::lots, opt, omit),
            member("price1", &T::price1, Read::required),
            member("price2", &T::price2, opt, omit),
            member("remarks", &T::remarks, opt, omit),
            member("order_reference", &T::order_reference, opt, omit),
            member("c_book", &T::c_book, opt, omit),
            member("c_strategy", &T::c_strategy, opt, omit),
        };
    }
};

struct OutrightOrderAction {
    // Holds exactly one alternative. A default-constructed action holds the first, an add with
    // empty strings and zero lots, so assign the wanted record before sending. Two actions are
    // equal only if they hold the same alternative with equal contents.
    std::variant<NewOutrightOrder, CancelOutrightOrder, AmendOutrightOrder> value;

    friend bool operator==(const OutrightOrderAction&, const OutrightOrderAction&) = default;

    static constexpr std::string_view wire_name = "OutrightOrderAction";
    // Matches the variant by position: index 0 is the add, 1 the cancel, 2 the amend. Reordering
    // one list without the other would tag a cancel as something else. The array rejects a fourth
    // entry until its size is raised, but a forgotten entry compiles and leaves an empty name.
    static constexpr std::array<std::string_view, 3> wire_kinds{"add", "cancel", "amend"};
    // The same positions again, capitalised; keep it in step with the variant and wire_kinds.
    static constexpr std::array<std::string_view, 3> debug_kinds{"Add", "Cancel", "Amend"};
};

struct OutrightOrderRequest {
    // Required, since a request without an action asks for nothing.
    OutrightOrderAction action;

    friend bool operator==(const OutrightOrderRequest&, const OutrightOrderRequest&) = default;

    static constexpr std::string_view wire_name = "OutrightOrderRequest";
    static constexpr auto wire_members() {
        return std::tuple{json::member("action", &OutrightOrderRequest::action, json::Read::required)};
    }
};

// ---------------------------------------------------------------------------------------
// Strategy orders

struct NewStrategyOrder {
    // With contract_date this is the whole name of the contract; unlike an outright order, the
    // record has no exchange member.
    std::string contract_name;  // of the strategy contract
    std::string contract_date;
    order_enums::OrderType order_type{};
    order_enums::TimeInForce time_in_force{};
    order_enums::CanonicalOrderSide order_side{};
    std::int32_t lots = 0;
    std::string client_order_id;
    // A list, where an outright order names a single account. Its length isn't tied here to
    // open_close, hedge_flag or the optional lists, so check the sizes before indexing one by a
    // position in another.
    std::vector<std::string> trader_accounts;
    std::string scheduled_time_utc;  // not checked
    // Optional here, while an outright order must always send its first price. Check for a value
    // before use; none and 0 are different requests.
    std::optional<double> price1;
    std::optional<double> price2;
    // One flag per entry instead of the single flag of an outright order. Both this and hedge_flag
    // are required, so an empty list is written as an empty array and not left out.
    std::vector<order_enums::CanonicalOpenClose> open_close;
    std::vector<order_enums::CanonicalHedgeFlag> hedge_flag;
    // Three states: none is left out and makes no statement, while false is sent. A plain test of
    // the optional is true for a held false as well.
    std::optional<bool> is_fixed_price;
    // None and an empty list differ: none leaves the member out, an empty list is a value and is
    // sent. The same holds for max_vol.
    std::optional<std::vector<double>> lots_multiplier;
    std::optional<std::int32_t> min_active_vol;
    std::optional<std::vector<std::int32_t>> max_vol;
    std::optional<bool> is_paused_on_order;
    std::optional<std::string> remarks;
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;

    friend bool operator==(const NewStrategyOrder&, const NewStrategyOrder&) = default;

    static constexpr std::string_view wire_name = "NewStrategyOrder";
    static constexpr std::string_view wire_doc = "Add New Strategy Order Request";
    // The tuple follows the declaration order, but the flags mix: the two flag lists are required
    // although they stand among optional members, so don't assume that all entries after the
    // prices may be missing.
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = NewStrategyOrder;
        constexpr auto req = Read::required;
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("contract_name", &T::contract_name, req),
            member("contract_date", &T::contract_date, req),
            member("order_type", &T::order_type, req)
                .documented("Canonical order type (e.g. \"market\", \"limit\", \"twap\")."),
            member("time_in_force", &T::time_in_force, req)
                .documented("Canonical time-in-force for the order."),
            member("order_side", &T::order_side, req)
                .documented("Canonical order side (\"buy\nsell\")."),
            member("lots", &T::lots, req),
            member("client_order_id", &T::client_order_id, req),
            member("trader_accounts", &T::trader_accounts, req),
            member("scheduled_time_utc", &T::scheduled_time_utc, req),
            member("price1", &T::price1, opt, omit),
            member("price2", &T::price2, opt, omit),
            member("open_close", &T::open_close, req),
            member("hedge_flag", &T::hedge_flag, req),
            member("is_fixed_price", &T::is_fixed_price, opt, omit),
            member("lots_multiplier", &T::lots_multiplier, opt, omit),
            member("min_active_vol", &T::min_active_vol, opt, omit),
            member("max_vol", &T::max_vol, opt, omit),
            member("is_paused_on_order", &T::is_paused_on_order, opt, omit),
            member("remarks", &T::remarks, opt, omit),
            member("c_book", &T::c_book, opt, omit),
            member("c_strategy", &T::c_strategy, opt, omit),
        };
    }
};

// The wire order is `action`, then `order_id` (see wire_members). The members are declared
// the other way round only because g++ 12 warns falsely that the one-byte action may be
// uninitialized when a read request holding it is moved.
struct ControlStrategyOrder {
    // Positional and designated initializers follow this declaration order, id first and action
    // second, whatever the order on the wire. Swapping the members would break such initializers
    // without changing the JSON.
    std::string order_id;
    // The empty braces give the zero value, not a neutral "no action". Set it explicitly.
    StrategyControlAction action{};

    friend bool operator==(const ControlStrategyOrder&, const ControlStrategyOrder&) = default;

    static constexpr std::string_view wire_name = "ControlStrategyOrder";
    // The tuple lists the members opposite to their declaration, which is harmless because each
    // entry reaches its member through a pointer and not by position. Keep this order when
    // editing, as it fixes the order on the wire.
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = ControlStrategyOrder;
        return std::tuple{member("action", &T::action, Read::required),
                          member("order_id", &T::order_id, Read::required)};
    }
};

// Uses order_id, not the client's id, so the sender must know that id before it can amend.
// Everything else is optional: an amend of the lots alone sends order_id and lots.
struct AmendStrategyOrder {
    std::string order_id;
    std::optional<std::int32_t> lots;
    // May be left out, unlike the price in an outright amend, so code shared by the two amends
    // can't treat their prices alike.
    std::optional<double> price1;
    std::optional<double> price2;
    std::optional<std::string> remarks;
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;

    friend bool operator==(const AmendStrategyOrder&, const AmendStrategyOrder&) = default;

    static constexpr std::string_view wire_name = "AmendStrategyOrder";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = AmendStrategyOrder;
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("order_id", &T::order_id, Read::required),
            member("lots", &T::lots, opt, omit),
            member("price1", &T::price1, opt, omit),
            member("price2", &T::price2, opt, omit),
            member("remarks", &T::remarks, opt, omit),
            member("c_book", &T::c_book, opt, omit),
            member("c_strategy", &T::c_strategy, opt, omit),
        };
    }
};

struct StrategyOrderAction {
    // Starts as an add when default-constructed, like the outright action. The middle alternative
    // differs: it is a control record with its own action value, where the outright family has a
    // plain cancel.
    std::variant<NewStrategyOrder, ControlStrategyOrder, AmendStrategyOrder> value;

    friend bool operator==(const StrategyOrderAction&, const StrategyOrderAction&) = default;

    static constexpr std::string_view wire_name = "StrategyOrderAction";
    // Index 1 is "control", not "cancel" as in the outright list, so the two families' kind names
    // can't be used for one another. The order must match the variant above.
    static constexpr std::array<std::string_view, 3> wire_kinds{"add", "control", "amend"};
    static constexpr std::array<std::string_view, 3> debug_kinds{"Add", "Control", "Amend"};
};

struct StrategyOrderRequest {
    // The member has the same name as in the outright request but another type, so a reader must
    // know which request it expects before it decodes: both families have "add" and "amend", and
    // the kind alone doesn't tell them apart.
    StrategyOrderAction action;

    friend bool operator==(const StrategyOrderRequest&, const StrategyOrderRequest&) = default;

    static constexpr std::string_view wire_name = "StrategyOrderRequest";
    static constexpr auto wire_members() {
        return std::tuple{json::member("action", &StrategyOrderRequest::action, json::Read::required)};
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
