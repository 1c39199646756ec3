/*
 * Turns a strategy order request from the desktop into the text of one Zelk command.
 * strategy_order_command passes the body to order_request_command together with a callback that
 * picks a builder by the type of the action found. The builder translates enum values through the
 * given code tables, fills one of the private data structs and hands it to command_data, while the
 * struct's wire_members sets the JSON names and how an absent value is written. The first value
 * without a code ends the build, so a command never goes out with a part of its codes. Nothing is
 * kept from one call to the next.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/strategy_order_ops.hpp"

#include <optional>
#include <tuple>
#include <vector>

#include "workers/ostrel/adapters/zelk/order_payload_mapper.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/order_request.hpp"

namespace ostrel::adapters::zelk {

namespace {

using vozira_shared::json::member;
using vozira_shared::json::Read;
using vozira_shared::json::Write;

// Given to each table lookup below; the two mapping refusals in strategy_order_command carry the
// same code, so a change here has to be made there too.
constexpr std::string_view unmapped_code = "OR1102";
constexpr auto req = Read::required;
// Keeps the key in the object when the optional is empty: no remarks gives "remarks":null, not a
// missing key.
constexpr auto nul = Write::null_when_none;

// The add builder fills this struct by position, so the order of the fields is part of its
// contract. Two neighbours of one type, such as order_side and order_type, could be swapped
// without a compile error and would send each other's code.
struct StrategyAddData {
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    std::string client_order_id;
    std::string contract_date;
    std::string contract_name;
    // One code per leg in the order of the request's legs; open_close is built the same way from
    // its own list.
    std::vector<std::int32_t> hedge_flag;
    std::optional<bool> is_fixed_price;
    std::optional<bool> is_paused_on_order;
    std::int32_t lots = 0;
    std::optional<std::vector<double>> lots_multiplier;
    std::optional<std::vector<std::int32_t>> max_vol;
    std::optional<std::int32_t> min_active_vol;
    std::vector<std::int32_t> open_close;
    std::int32_t order_side = 0;
    std::int32_t order_type = 0;
    // The outer level decides whether the key is written, the inner one its value: an empty outer
    // leaves "price1" out, a set outer around an empty inner writes null, and 101.5 inside both
    // writes the number. A single optional could not tell the first two cases apart.
    std::optional<std::optional<double>> price1;  // left out for market orders, else null when absent
    std::optional<std::optional<double>> price2;
    std::optional<std::string> remarks;
    std::string scheduled_time_utc;
    std::vector<std::string> trader_accounts;

    static constexpr std::string_view wire_name = "ZelkStrategyAdd";
    // The entries follow ascending key order, as do the fields above. A new member needs a place
    // in both lists and in the positional initializer of the add builder.
    static constexpr auto wire_members() {
        using T = StrategyAddData;
        // Used for the two prices alone: for a market order their keys must be missing, where
        // other absent values are sent as null.
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("c_book", &T::c_book, req, nul),
            member("c_strategy", &T::c_strategy, req, nul),
            member("client_order_id", &T::client_order_id, req),
            member("contract_date", &T::contract_date, req),
            member("contract_name", &T::contract_name, req),
            member("hedge_flag", &T::hedge_flag, req),
            member("is_fixed_price", &T::is_fixed_price, req, nul),
            member("is_paused_on_order", &T::is_paused_on_order, req, nul),
            member("lots", &T::lots, req),
            member("lots_multiplier", &T::lots_multiplier, req, nul),
            member("max_vol", &T::max_vol, req, nul),
            member("min_active_vol", &T::min_active_vol, req, nul),
            member("open_close", &T::open_close, req),
            member("order_side", &T::order_side, req),
            member("order_type", &T::order_type, req),
            member("price1", &T::price1, req, omit),
            member("price2", &T::price2, req, omit),
            member("remarks", &T::remarks, req, nul),
            member("scheduled_time_utc", &T::scheduled_time_utc, req),
            member("trader_accounts", &T::trader_accounts, req),
        };
    }
};

// Both members are plain values, so a control command has both keys every time.
struct StrategyControlData {
    std::int32_t action = 0;
    std::string order_id;

    static constexpr std::string_view wire_name = "ZelkStrategyControl";
    static constexpr auto wire_members() {
        using T = StrategyControlData;
        return std::tuple{member("action", &T::action, req), member("order_id", &T::order_id, req)};
    }
};

// Single optionals throughout, unlike the add's prices: an amend cannot leave a key out, and a
// price the request does not give goes out as null.
struct StrategyAmendData {
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    std::optional<std::int32_t> lots;
    std::string order_id;
    std::optional<double> price1;
    std::optional<double> price2;
    std::optional<std::string> remarks;

    static constexpr std::string_view wire_name = "ZelkStrategyAmend";
    static constexpr auto wire_members() {
        using T = StrategyAmendData;
        return std::tuple{
            member("c_book", &T::c_book, req, nul), member("c_strategy", &T::c_strategy, req, nul),
            member("lots", &T::lots, req, nul),     member("order_id", &T::order_id, req),
            member("price1", &T::price1, req, nul), member("price2", &T::price2, req, nul),
            member("remarks", &T::remarks, req, nul),
        };
    }
};

// One code per leg, first to last; the first leg without one fails.
template <class E>
Result<std::vector<std::int32_t>, ApiError> leg_codes(const ZelkEnumCodes& codes, std::string_view table,
                                                      const std::vector<E>& values) {
    // Position i of the result belongs to leg i. An empty list of legs gives an empty list of
    // codes, not an error.
    std::vector<std::int32_t> out;
    out.reserve(values.size());
    for (E value : values) {
        // The table's name is passed twice: first as the table to search, then in the place where
        // other lookups name the value concerned.
        auto code = canonical_enum_to_code(codes, table, value, unmapped_code, table);
        // Codes found so far are dropped with the error: if the second of three legs has no code,
        // the third is not looked up.
        if (!code) return std::move(code).error();
        out.push_back(*code);
    }
    return out;
}

}  // namespace

// The lookups run in the order type, side, open_close, hedge_flag, and the first failure is
// returned. A request with several unmapped values therefore reports just one of them.
Result<ZelkCommand, ApiError> build_zelk_strategy_add_payload(const ZelkEnumCodes& codes,
                                                              const wire::NewStrategyOrder& order) {
    // The order type and the time in force are first joined into one label, and that label is
    // looked up. A combination without an entry is refused even if each half is known by itself.
    auto type = canonical_label_to_code(codes, "order_type",
                                        compose_canonical_order_type_for_zelk(order.order_type, order.time_in_force),
                                        unmapped_code, "order_type");
    if (!type) return std::move(type).error();
    auto side = canonical_enum_to_code(codes, "order_side", order.order_side, unmapped_code, "order_side");
    if (!side) return std::move(side).error();
    auto open_close = leg_codes(codes, "open_close", order.open_close);
    if (!open_close) return std::move(open_close).error();
    auto hedge_flag = leg_codes(codes, "hedge_flag", order.hedge_flag);
    if (!hedge_flag) return std::move(hedge_flag).error();

    // Decided by the order type alone; the time in force plays no part.
    bool market = order.order_type == order_enums::OrderType::Market;
    // The values stand in the order of the struct's fields, not of the lookups: hedge_flag comes
    // before open_close, and side before type. A market order gets is_fixed_price false whatever
    // the request holds, and the two empty values are the prices, which start as left out.
    StrategyAddData data{order.c_book,
                         order.c_strategy,
                         order.client_order_id,
                         order.contract_date,
                         order.contract_name,
                         std::move(hedge_flag).value(),
                         market ? std::optional<bool>(false) : order.is_fixed_price,
                         order.is_paused_on_order,
                         order.lots,
                         order.lots_multiplier,
                         order.max_vol,
                         order.min_active_vol,
                         std::move(open_close).value(),
                         *side,
                         *type,
                         std::nullopt,
                         std::nullopt,
                         order.remarks,
                         order.scheduled_time_utc,
                         order.trader_accounts};
    // Assigning sets the outer optional even when the request's price is empty. A non-market order
    // with price1 101.5 and no price2 sends "price1":101.5 and "price2":null, while a market order
    // sends neither key, even if the request gave prices.
    if (!market) {
        data.price1 = order.price1;
        data.price2 = order.price2;
    }
    return ZelkCommand{"user:trade_order:strategy:add", command_data(data)};
}

Result<ZelkCommand, ApiError> build_zelk_strategy_control_payload(const ZelkEnumCodes& codes,
                                                                  const wire::ControlStrategyOrder& control) {
    // The text for the error differs from the table's name here, so the two arguments are not
    // interchangeable.
    auto action = canonical_enum_to_code(codes, "strategy_control_action", control.action, unmapped_code,
                                         "strategy control action");
    if (!action) return std::move(action).error();
    return ZelkCommand{"user:trade_order:strategy:control", command_data(StrategyControlData{*action, control.order_id})};
}

// Takes no code tables and returns a plain command: an amend holds no enum value, so there is no
// lookup that could fail.
ZelkCommand build_zelk_strategy_amend_payload(const wire::AmendStrategyOrder& amend) {
    StrategyAmendData data{amend.c_book, amend.c_strategy, amend.lots,   amend.order_id,
                           amend.price1, amend.price2,     amend.remarks};
    return ZelkCommand{"user:trade_order:strategy:amend", command_data(data)};
}

Result<std::string, RequestRefusal> strategy_order_command(const ZelkEnumCodes& codes, std::string_view body,
                                                           std::string_view request_guid) {
    // OR1101 is for a body that cannot be used as a strategy order request; OR1102 below is for a
    // readable request with a value the tables lack.
    static constexpr InvalidRequestTexts invalid{
        "OR1101", "invalid strategy order request payload", "received invalid strategy order request payload",
        "failed to send error response for invalid strategy order request payload"};
    static constexpr RefusedCommandTexts unmapped_add{"failed to map strategy add order to ZELK format", "OR1102",
                                                      "failed to send error response for strategy add mapping failure"};
    static constexpr RefusedCommandTexts unmapped_control{
        "failed to map strategy control order to ZELK format", "OR1102",
        "failed to send error response for strategy control mapping failure"};
    // The callback's return type is spelled out because its branches return different types: a
    // plain command from the amend, results from the other two.
    return order_request_command<wire::StrategyOrderRequest>(
        body, request_guid, invalid, [&](const auto& action) -> Result<ZelkCommand, RequestRefusal> {
            using A = std::decay_t<decltype(action)>;
            // A is the action's type without const and reference, as is_same_v would otherwise
            // match nothing. Each builder accepts its own type only, so the branches are chosen at
            // compile time; a further kind of action would fall to the amend branch.
            if constexpr (std::is_same_v<A, wire::NewStrategyOrder>)
                return refused_if_failed(build_zelk_strategy_add_payload(codes, action), unmapped_add);
            else if constexpr (std::is_same_v<A, wire::ControlStrategyOrder>)
                return refused_if_failed(build_zelk_strategy_control_payload(codes, action), unmapped_control);
            else
                return build_zelk_strategy_amend_payload(action);
        });
}

}  // namespace ostrel::adapters::zelk
