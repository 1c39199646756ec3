/*
 * Converts the two kinds of decoded order update into one Order record. Both to_order overloads
 * start from common_order, which fills what the kinds share, and then add their own part: an
 * outright order has single open/close and hedge codes, while a strategy order has lists of which
 * the first entry counts. The map functions turn a code into a label through the caller's table
 * and match that label against the wire strings of the target enumeration. A code that cannot be
 * matched gives none, not an error.
 */
#include "workers/ostrel/adapters/zelk/domain/trade_order_dm.hpp"


#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/zelk/domain/float_text.hpp"

namespace ostrel::adapters::zelk {

namespace {

using vozira_shared::utils::trim_white_space;

// The enumeration value whose wire string the code's normalised label is.
template <class E>
std::optional<E> canonical_value(const ZelkEnumCodes& codes, std::string_view table, std::int32_t code) {
    // The table name is part of the lookup, so the same number is resolved separately for
    // order_side and order_status.
    auto label = codes.lookup_enum_mapping(table, code);
    if (!label) return std::nullopt;
    // Position i in this list is taken as the enumerator with value i. E must therefore be
    // numbered from 0 without gaps, in the order of the list; reordering only one of them would
    // silently change what codes mean.
    const auto& wire = vozira_shared::json::Codec<E>::table.wire;
    for (std::size_t i = 0; i < wire.size(); ++i)
        if (wire[i] == *label) return static_cast<E>(i);
    return std::nullopt;
}

std::optional<std::string> non_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Trims only to decide: text with spaces around it is returned with them, and text of white space
// alone is none.
std::optional<std::string> not_blank(const std::string& text) {
    if (trim_white_space(text).empty()) return std::nullopt;
    return text;
}

std::optional<double> price_of(const std::string& text) { return read_float_text(text); }

std::optional<std::int32_t> remaining(std::int32_t lots, std::int32_t filled) {
    std::int32_t left = 0;
    // With 10 lots and 4 filled, 6 are left; with 12 filled the result of -2 is raised to 0. A
    // difference outside the 32-bit range, such as -2147483648 less 1, gives none.
    if (__builtin_sub_overflow(lots, filled, &left)) return std::nullopt;
    return left < 0 ? 0 : left;
}

std::optional<std::int32_t> first_leg(const std::vector<std::int32_t>& codes) {
    if (codes.empty()) return std::nullopt;
    return codes.front();
}

template <class E>
std::optional<E> first_leg_value(const ZelkEnumCodes& codes, const std::vector<std::int32_t>& legs,
                                 std::optional<E> (*map)(const ZelkEnumCodes&, std::int32_t)) {
    // front() must not be called on an empty vector, so an order without legs gives none before
    // any lookup.
    if (legs.empty()) return std::nullopt;
    return map(codes, legs.front());
}

// The members both kinds of update carry alike.
template <class Z>
Order common_order(const ZelkEnumCodes& codes, const Z& z) {
    // Z may be either record, so only members that both have under the same name can be used here.
    // Those that differ in name or type, such as idb, open_close and the minimum volume, are left
    // to the overloads.
    Order o;
    o.contract_id = z.exchange_name + "\\" + z.contract_name + "\\" + z.contract_date;
    o.user_id = z.user_id;
    o.trader_account = z.trader_account;
    o.exchange_name = z.exchange_name;
    o.contract_name = z.contract_name;
    o.contract_date = z.contract_date;
    o.order_id = z.order_id;
    o.side = map_order_side_code(codes, z.order_side);
    // qty is set for a positive count only, while lots further down keeps the number as sent, zero
    // and negatives included.
    if (z.lots > 0) o.qty = static_cast<double>(z.lots);
    o.price = price_of(z.price_1);
    // The text travels beside the parsed price, so it is still there when it yields no number.
    o.price1 = z.price_1;
    if (z.price_2 && !z.price_2->empty()) o.price2 = z.price_2;
    // One code decides both members, so they are either both set or both none.
    std::tie(o.order_type, o.time_in_force) = map_order_type_and_tif(codes, z.order_type);
    o.status = map_order_status_code(codes, z.order_status);
    o.status_code = z.order_status;
    o.order_side = z.order_side;
    o.lots = z.lots;
    o.amount_filled = z.amount_filled;
    o.remaining_qty = remaining(z.lots, z.amount_filled);
    o.average_price = price_of(z.average_price);
    o.client_order_id = z.client_order_id.text;
    o.original_order_id = non_empty(z.original_order_id);
    o.good_till_date = z.good_till_date;
    o.c_book = non_empty(z.c_book);
    o.c_strategy = non_empty(z.c_strategy);
    o.is_fixed_price = z.is_fixed_price;
    o.remarks = non_empty(z.remarks);
    // related_order wins unless it is empty. Either id may lack the prefix before the bar, which
    // is then taken from order_id.
    o.related_order_id =
        normalize_related_order_id(z.order_id, z.related_order.empty() ? z.related_order_id : z.related_order);
    o.auto_close_price = non_empty(z.auto_close_price);
    o.auto_cancel_time = non_empty(z.auto_cancel_time);
    o.original_user_id = non_empty(z.original_user_id);
    // Falls back to the submit time when no update time was sent, and is none when both are empty.
    o.timestamp = non_empty(!z.last_updated_time.empty() ? z.last_updated_time : z.submit_time);
    o.last_updated_time = non_empty(z.last_updated_time);
    o.submit_time = non_empty(z.submit_time);
    return o;
}

}  // namespace

std::optional<order_enums::CanonicalOrderStatus> map_order_status_code(const ZelkEnumCodes& codes, std::int32_t code) {
    return canonical_value<order_enums::CanonicalOrderStatus>(codes, "order_status", code);
}

// The label "gtc_stop" is found in the folded list and gives Stop with Gtc. A label equal to a
// wire string of OrderType gives that type with Day, and one that matches neither gives none for
// both.
std::pair<std::optional<order_enums::OrderType>, std::optional<order_enums::TimeInForce>> map_order_type_and_tif(
    const ZelkEnumCodes& codes, std::int32_t code) {
    using order_enums::OrderType;
    using order_enums::TimeInForce;
    auto label = codes.lookup_enum_mapping("order_type", code);
    if (!label) return {};
    // The order types whose labels fold in another time in force than the day's.
    struct Folded {
        std::string_view label;
        OrderType type;
        TimeInForce tif;
    };
    static constexpr Folded folded[] = {
        {"gtc_limit", OrderType::Limit, TimeInForce::Gtc},
        {"gtd_limit", OrderType::Limit, TimeInForce::Gtd},
        {"gtc_stop", OrderType::Stop, TimeInForce::Gtc},
        {"gtd_stop", OrderType::Stop, TimeInForce::Gtd},
        {"gtc_stop_limit", OrderType::StopLimit, TimeInForce::Gtc},
        {"gtd_stop_limit", OrderType::StopLimit, TimeInForce::Gtd},
        {"parked_gtc_limit", OrderType::ParkedLimit, TimeInForce::Gtc},
        {"parked_gtc_stop", OrderType::ParkedStop, TimeInForce::Gtc},
        {"parked_gtc_stop_limit", OrderType::ParkedStopLimit, TimeInForce::Gtc},
    };
    // Searched before the plain wire strings, so a label listed above gets its own time in force
    // and not Day.
    for (const auto& f : folded)
        if (f.label == *label) return {f.type, f.tif};
    const auto& wire = vozira_shared::json::Codec<OrderType>::table.wire;
    for (std::size_t i = 0; i < wire.size(); ++i)
        if (wire[i] == *label) return {static_cast<OrderType>(i), TimeInForce::Day};
    return {};
}

std::optional<order_enums::CanonicalOpenClose> map_open_close_code(const ZelkEnumCodes& codes, std::int32_t code) {
    return canonical_value<order_enums::CanonicalOpenClose>(codes, "open_close", code);
}

std::optional<order_enums::CanonicalHedgeFlag> map_hedge_flag_code(const ZelkEnumCodes& codes, std::int32_t code) {
    return canonical_value<order_enums::CanonicalHedgeFlag>(codes, "hedge_flag", code);
}

std::optional<order_enums::CanonicalOrderSide> map_order_side_code(const ZelkEnumCodes& codes, std::int32_t code) {
    return canonical_value<order_enums::CanonicalOrderSide>(codes, "order_side", code);
}

std::optional<std::string> normalize_related_order_id(std::string_view order_id, std::string_view candidate) {
    std::string_view trimmed = trim_white_space(candidate);
    if (trimmed.empty()) return std::nullopt;
    // A candidate that has a bar already keeps its own prefix, even if it differs from that of
    // order_id.
    if (trimmed.find('|') == std::string_view::npos) {
        if (auto bar = order_id.find('|'); bar != std::string_view::npos) {
            std::string_view prefix = trim_white_space(order_id.substr(0, bar));
            // From order_id "u1|55" and candidate " 77 " comes "u1|77". With order_id "55" or
            // "|55" there is no prefix to borrow, and the result is "77".
            if (!prefix.empty()) return std::string(prefix) + "|" + std::string(trimmed);
        }
    }
    return std::string(trimmed);
}

Order to_order(const ZelkEnumCodes& codes, const ZelkTradeOrder& z) {
    Order o = common_order(codes, z);
    o.api_id = z.api_id;
    o.canonical_open_close = map_open_close_code(codes, z.open_close);
    o.canonical_hedge_flag = map_hedge_flag_code(codes, z.hedge_flag);
    o.non_exec_reason = non_empty(z.non_exec_reason);
    // The raw codes stay beside the canonical values, so a code without a known label is not lost.
    o.open_close = z.open_close;
    o.hedge_flag = z.hedge_flag;
    o.upstream_open_close = z.upstream_open_close;
    o.idb = non_empty(z.idb);
    o.min_volume = z.min_volume;
    o.order_reference = non_empty(z.order_reference);
    o.broker_contract_symbol = z.broker_contract_symbol;
    o.trade_date = non_empty(z.trade_date);
    o.prev_client_order_id = non_empty(z.prev_client_order_id);
    // A missing time becomes empty text here, unlike the members that pass through non_empty.
    o.exchange_update_time = z.exchange_update_time ? std::string(trim_white_space(*z.exchange_update_time)) : "";
    o.insert_time = z.insert_time;
    return o;
}

Order to_order(const ZelkEnumCodes& codes, const ZelkStrategyTradeOrder& z) {
    Order o = common_order(codes, z);
    // The canonical values here and the raw codes below all come from the first leg: for
    // open_close codes {1, 2} both use 1.
    o.canonical_open_close = first_leg_value(codes, z.open_close, &map_open_close_code);
    o.canonical_hedge_flag = first_leg_value(codes, z.hedge_flag, &map_hedge_flag_code);
    o.non_exec_reason = not_blank(z.non_exec_reason);
    // A blank reason gives way to the pause reason. The test is not_blank rather than non_empty
    // because a reason of spaces alone would otherwise hide it.
    if (!o.non_exec_reason) o.non_exec_reason = not_blank(z.pause_reason);
    o.open_close = first_leg(z.open_close);
    o.hedge_flag = first_leg(z.hedge_flag);
    // This kind of update has no upstream code of its own, so the first leg's open/close code
    // takes its place.
    o.upstream_open_close = first_leg(z.open_close);
    if (z.idb) o.idb = non_empty(*z.idb);
    o.min_volume = z.min_vol;
    o.order_reference = non_empty(z.st_group);
    // Has to follow common_order, which tries the ids that were sent. Only when those give nothing
    // does the order refer to its own order_id.
    if (!o.related_order_id) o.related_order_id = non_empty(z.order_id);
    return o;
}

}  // namespace ostrel::adapters::zelk
