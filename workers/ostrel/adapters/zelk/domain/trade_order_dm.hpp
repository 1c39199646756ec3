/*
 * Pairs the wire layout of two order messages with the functions that turn them into an Order.
 * Each record's wire_members joins its own first row, the shared run from
 * order_update_core_members and its own remaining rows, and the JSON codec fills the struct by
 * that table. The decoded record then goes to the to_order overload for its type, together with
 * the ZelkEnumCodes that its code lookups need. The map functions are declared here too because
 * the fill and position conversion uses those for side, open/close and hedge flag.
 */
#pragma once
// The Zelk back-end's order updates as it pushes them ("pbOrderInfo" for outright orders,
// "pbStrategyOrderInfo" for strategy orders), and their conversion onto the system's order
// record: codes become canonical values through the back-end's own labels, and the raw
// codes travel along.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "workers/ostrel/adapters/zelk/domain/non_blank_text.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"

namespace ostrel::adapters::zelk {

namespace order_enums = vozira_shared::nats::nats_payload::order_enums;

// The run of member rows both kinds of order update carry alike, at the same place of
// their positional form (after the first member); each record's own rows go around it.
template <class T>
constexpr auto order_update_core_members() {
    using vozira_shared::json::member, vozira_shared::json::Read;
    // A message lacking one of these members is refused as a whole, so the conversion need not ask
    // whether they were sent.
    constexpr auto req = Read::required;
    // Used on std::string members only. A null becomes empty text, which the conversion turns into
    // none for many of them, though user_id and trader_account are passed on empty.
    constexpr auto text = Read::null_as_empty;
    // For members whose initial value in the struct is a fitting reading of "not sent", such as 0
    // for amount_filled or none for price_2.
    constexpr auto d = Read::defaulted;
    // T must declare all 17 members under these names. Since the run follows one first row, it
    // takes positions 1 to 17 counted from 0, and a row added here moves the later rows of both
    // records.
    return std::tuple{
        member("user_id", &T::user_id, text),
        member("trader_account", &T::trader_account, text),
        member("exchange_name", &T::exchange_name, req),
        member("contract_name", &T::contract_name, req),
        member("contract_date", &T::contract_date, req),
        member("order_id", &T::order_id, req),
        member("order_status", &T::order_status, req),
        member("order_type", &T::order_type, req),
        member("order_side", &T::order_side, req),
        member("lots", &T::lots, req),
        member("amount_filled", &T::amount_filled, d),
        member("price_1", &T::price_1, text),
        member("price_2", &T::price_2, d),
        member("average_price", &T::average_price, text),
        member("non_exec_reason", &T::non_exec_reason, text),
        member("last_updated_time", &T::last_updated_time, text),
        member("submit_time", &T::submit_time, text),
    };
}

// An update of an outright order as decoded. Codes are still numbers and prices still text;
// to_order derives the canonical values and parsed prices from them.
struct ZelkTradeOrder {
    std::string api_id;
    std::string user_id;
    std::string trader_account;
    std::string exchange_name;
    std::string contract_name;
    std::string contract_date;
    std::string order_id;
    // This code and the type, side and lots below are required in the message, so their 0 is only
    // a starting value and never stands for a missing member.
    std::int32_t order_status = 0;
    std::int32_t order_type = 0;
    std::int32_t order_side = 0;
    std::int32_t lots = 0;
    // A missing count reads as 0, which makes the remaining quantity of a positive order equal to
    // its lots.
    std::int32_t amount_filled = 0;
    std::string price_1;
    // A missing and an empty second price lead to the same result: the order gets no price2.
    std::optional<std::string> price_2;
    std::string average_price;
    std::string non_exec_reason;
    std::string last_updated_time;
    std::string submit_time;
    // A blank id makes the decode fail, so to_order can copy the text without a check of its own.
    NonBlankText client_order_id;
    std::string original_order_id;
    std::string good_till_date;
    // When not sent, this code and hedge_flag stay 0, and that 0 goes through the label lookup
    // like a sent code.
    std::int32_t open_close = 0;
    std::int32_t hedge_flag = 0;
    std::string idb;
    std::string c_book;
    std::string c_strategy;
    std::optional<std::string> fok_fak;
    std::int32_t min_volume = 0;
    std::string trade_date;
    bool is_fixed_price = false;
    std::string remarks;
    std::string order_reference;
    std::optional<std::string> broker_contract_symbol;
    // The conversion trims this time and turns a missing one into empty text, whereas insert_time
    // is passed on as it is.
    std::optional<std::string> exchange_update_time;
    std::optional<std::string> insert_time;
    // The related order can be named by two members. This one is used first, and related_order_id
    // only when this is empty.
    std::string related_order;
    std::string related_order_id;
    std::string auto_close_price;
    std::string auto_cancel_time;
    // Copied to the order as a number; no canonical value is derived from it.
    std::int32_t upstream_open_close = 0;
    std::string original_user_id;
    std::string prev_client_order_id;

    friend bool operator==(const ZelkTradeOrder&, const ZelkTradeOrder&) = default;

    static constexpr std::string_view wire_name = "ZelkTradeOrder";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkTradeOrder;
        constexpr auto req = Read::required;
        constexpr auto text = Read::null_as_empty;
        constexpr auto d = Read::defaulted;
        // The order of the rows is the positional layout: api_id is at 0, the shared run at 1 to
        // 17 and client_order_id at 18. Inserting a row shifts all that follow it, so the sender's
        // layout has to match.
        return std::tuple_cat(
            std::tuple{member("api_id", &T::api_id, text)}, order_update_core_members<T>(),
            std::tuple{
                member("client_order_id", &T::client_order_id, req),
                member("original_order_id", &T::original_order_id, text),
                member("good_till_date", &T::good_till_date, text),
                member("open_close", &T::open_close, d),
                member("hedge_flag", &T::hedge_flag, d),
                member("idb", &T::idb, text),
                member("c_book", &T::c_book, text),
                member("c_strategy", &T::c_strategy, text),
                member("fok_fak", &T::fok_fak, d),
                member("min_volume", &T::min_volume, d),
                member("trade_date", &T::trade_date, text),
                member("is_fixed_price", &T::is_fixed_price, d),
                member("remarks", &T::remarks, text),
                member("order_reference", &T::order_reference, text),
                member("broker_contract_symbol", &T::broker_contract_symbol, d),
                member("exchange_update_time", &T::exchange_update_time, d),
                member("insert_time", &T::insert_time, d),
                member("related_order", &T::related_order, text),
                member("related_order_id", &T::related_order_id, text),
                member("auto_close_price", &T::auto_close_price, text),
                member("auto_cancel_time", &T::auto_cancel_time, text),
                member("upstream_open_close", &T::upstream_open_close, d),
                member("original_user_id", &T::original_user_id, text),
                member("prev_client_order_id", &T::prev_client_order_id, text),
            });
    }
};

// An update of a strategy order as decoded. It differs from the outright record chiefly in its
// lists of open/close and hedge codes, and in a pause reason that can stand in for a missing
// non_exec_reason.
struct ZelkStrategyTradeOrder {
    // Becomes the order's order_reference, as this record has no member of that name.
    std::string st_group;
    std::string user_id;
    std::string trader_account;
    std::string exchange_name;
    std::string contract_name;
    std::string contract_date;
    std::string order_id;
    std::int32_t order_status = 0;
    std::int32_t order_type = 0;
    std::int32_t order_side = 0;
    std::int32_t lots = 0;
    std::int32_t amount_filled = 0;
    std::string price_1;
    std::optional<std::string> price_2;
    std::string average_price;
    std::string non_exec_reason;
    std::string last_updated_time;
    std::string submit_time;
    std::string good_till_date;
    // Comes after good_till_date here but before it in ZelkTradeOrder. The two layouts part at
    // this point, so these rows cannot join the shared run.
    NonBlankText client_order_id;
    std::string original_order_id;
    // Optional here but plain text in ZelkTradeOrder, so to_order unwraps it before testing for
    // empty text.
    std::optional<std::string> idb;
    std::string auto_close_price;
    std::string auto_cancel_time;
    std::string c_book;
    std::string c_strategy;
    std::string remarks;
    // The order's time in force is not taken from this member but from the label of order_type, as
    // for outright orders.
    std::optional<std::int32_t> time_in_force;
    // Fills the same member of the order as min_volume of the outright record; only the key
    // differs.
    std::int32_t min_vol = 0;
    bool is_fixed_price = false;
    std::int32_t order_host_state = 0;
    // Used as the order's non_exec_reason when that text is blank.
    std::string pause_reason;
    std::vector<std::int32_t> open_close;  // one code per leg
    // Only the first code reaches the order, and an empty list gives none for both the raw and the
    // canonical value. The length is not compared with that of open_close.
    std::vector<std::int32_t> hedge_flag;
    std::int32_t condition_type = 0;
    std::string condition;
    std::string original_user_id;
    std::string related_order;
    std::string related_order_id;

    friend bool operator==(const ZelkStrategyTradeOrder&, const ZelkStrategyTradeOrder&) = default;

    static constexpr std::string_view wire_name = "ZelkStrategyTradeOrder";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkStrategyTradeOrder;
        constexpr auto req = Read::required;
        constexpr auto text = Read::null_as_empty;
        constexpr auto d = Read::defaulted;
        // The shared run again takes positions 1 to 17, here behind st_group, and good_till_date
        // is at 18. From there on the rows follow this record's own order, which must not be
        // aligned with that of ZelkTradeOrder.
        return std::tuple_cat(
            std::tuple{member("st_group", &T::st_group, text)}, order_update_core_members<T>(),
            std::tuple{
                member("good_till_date", &T::good_till_date, text),
                member("client_order_id", &T::client_order_id, req),
                member("original_order_id", &T::original_order_id, text),
                member("idb", &T::idb, d),
                member("auto_close_price", &T::auto_close_price, text),
                member("auto_cancel_time", &T::auto_cancel_time, text),
                member("c_book", &T::c_book, text),
                member("c_strategy", &T::c_strategy, text),
                member("remarks", &T::remarks, text),
                member("time_in_force", &T::time_in_force, d),
                member("min_vol", &T::min_vol, d),
                member("is_fixed_price", &T::is_fixed_price, d),
                member("order_host_state", &T::order_host_state, d),
                member("pause_reason", &T::pause_reason, text),
                member("open_close", &T::open_close, d),
                member("hedge_flag", &T::hedge_flag, d),
                member("condition_type", &T::condition_type, d),
                member("condition", &T::condition, text),
                member("original_user_id", &T::original_user_id, text),
                member("related_order", &T::related_order, text),
                member("related_order_id", &T::related_order_id, text),
            });
    }
};

using vozira_shared::nats::nats_payload::ostrel::Order;

// Leaves the update unchanged and does not fail on an unknown code: the canonical value is none
// and the rest is still filled.
Order to_order(const ZelkEnumCodes& codes, const ZelkTradeOrder& order);
// Chosen by the record's type. Where no related order is named, the result refers to its own
// order_id, which the outright overload does not do.
Order to_order(const ZelkEnumCodes& codes, const ZelkStrategyTradeOrder& order);

// None both when the code has no label and when its label is no wire string of the enumeration.
std::optional<order_enums::CanonicalOrderStatus> map_order_status_code(const ZelkEnumCodes& codes, std::int32_t code);
// Both parts are set or both are none. For example, the label "gtd_limit" gives Limit with Gtd.
std::pair<std::optional<order_enums::OrderType>, std::optional<order_enums::TimeInForce>> map_order_type_and_tif(
    const ZelkEnumCodes& codes, std::int32_t code);
std::optional<order_enums::CanonicalOpenClose> map_open_close_code(const ZelkEnumCodes& codes, std::int32_t code);
// Serves orders, fills and position rows alike, so a change to its matching shows in all three.
std::optional<order_enums::CanonicalHedgeFlag> map_hedge_flag_code(const ZelkEnumCodes& codes, std::int32_t code);
std::optional<order_enums::CanonicalOrderSide> map_order_side_code(const ZelkEnumCodes& codes, std::int32_t code);

// The related order's id in the "user|number" form of `order_id` when it lacks a prefix
// of its own; none when the candidate is blank.
std::optional<std::string> normalize_related_order_id(std::string_view order_id, std::string_view candidate);

}  // namespace ostrel::adapters::zelk
