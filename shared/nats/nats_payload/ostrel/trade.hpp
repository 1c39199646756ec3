/*
 * Defines three plain records and, for each, the table that the JSON codec reads and writes it by.
 * A fill travels as a record of its own and takes in the pipeline's latency marks; position rows
 * travel inside a packet that names their account. Nothing here checks, converts or calculates a
 * figure, so whoever fills a record answers for its content. A member's name, place and read and
 * write rules in wire_members are the wire format itself, so a change there has to be matched by
 * whatever is at the other end.
 */
#pragma once
// Executions and holdings in the system's own form, whatever the broker: one fill per
// event, and the whole current position list of one trader account per packet.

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

// Only contract_id and qty are sure to come from a message that was read. Each other field before
// latency may be empty, so test it before use: an empty price or commission means that none was
// given, which is not the same as 0.
struct TradeFill {
    std::string contract_id;
    std::optional<std::string> api_id;
    std::optional<std::string> user_id;
    std::optional<std::string> trader_account;
    // The three parts of the contract are optional even though contract_id is required, so code
    // that needs them must cope with a fill that has the id alone.
    std::optional<std::string> exchange_name;
    std::optional<std::string> product_name;
    std::optional<std::string> contract_date;
    std::optional<std::string> fill_id;  // trimmed and not empty, the fill's identity
    std::optional<std::string> client_order_id;
    std::optional<std::string> original_order_id;
    // Empty when no side was given. There is no default side, so a reader must not take an empty
    // one for a buy or a sell.
    std::optional<order_enums::CanonicalOrderSide> side;
    // Unsigned, so the direction of the trade can't be shown by a minus sign and has to come from
    // side. The 0 is for a record built in code; a message without qty doesn't read as 0, since
    // the member is required.
    std::uint64_t qty = 0;
    std::optional<double> price;
    std::optional<std::string> order_id;
    std::optional<order_enums::CanonicalOpenClose> open_close;
    std::optional<order_enums::CanonicalHedgeFlag> hedge_flag;
    std::optional<std::string> broker_fill_id;
    std::optional<std::string> broker_order_id;
    std::optional<std::string> broker_contract_symbol;
    std::optional<std::string> c_strategy;
    std::optional<double> commission;
    std::optional<std::string> trade_date;
    std::optional<std::string> currency;
    std::optional<std::string> c_book;
    std::optional<std::string> order_reference;
    std::optional<std::string> original_user_id;
    std::optional<std::string> timestamp;
    // A plain value and not an optional: a fill sent without it still has the record, with all
    // eight marks empty. Test the single marks, not the presence of latency.
    PipelineTimestamps latency;

    // Compares every member, the latency marks too. The same fill seen with sent_to_nats_ms 1000
    // and again with 1005 is therefore unequal, so use fill_id, not this operator, to spot a
    // repeated fill.
    friend bool operator==(const TradeFill&, const TradeFill&) = default;

    static constexpr std::string_view wire_name = "TradeFill";
    static constexpr std::string_view wire_doc = "Canonical trade fill event sent from worker → backend.";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = TradeFill;
        // Absent values are left out; every optional member still takes its place in the
        // positional form, which only `latency` may end before.
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        // The order of this tuple is the order of the positional form: contract_id is value 1, qty
        // value 12 and latency value 28, so a positional fill has 27 or 28 values. A member put in
        // the middle shifts all those after it; latency can be left off only because it stands
        // last.
        return std::tuple{
            member("contract_id", &T::contract_id, Read::required)
                .documented("Canonical contract identifier (e.g. \"SHFE\\\\ag\\\\202501\")."),
            member("api_id", &T::api_id, opt, omit)
                .documented("Adapter id / connection id that produced the fill, if provided."),
            member("user_id", &T::user_id, opt, omit)
                .documented("User id from adapter, if available."),
            member("trader_account", &T::trader_account, opt, omit)
                .documented("Trader account associated with the fill, if provided by adapter."),
            member("exchange_name", &T::exchange_name, opt, omit)
                .documented("Exchange name from adapter (e.g. \"SGX\"), if available."),
            member("product_name", &T::product_name, opt, omit)
                .documented("Product name from adapter (e.g. \"ZUC\"), if available."),
            member("contract_date", &T::contract_date, opt, omit)
                .documented("Contract date / month string from adapter (e.g. \"202603\"), if available."),
            member("fill_id", &T::fill_id, opt, omit)
                .documented("Unique fill identifier from Zelk, if available."),
            member("client_order_id", &T::client_order_id, opt, omit)
                .documented("Client order id linked to this fill, if provided."),
            member("original_order_id", &T::original_order_id, opt, omit)
                .documented("Original upstream order id linked to this fill, when provided by adapter."),
            member("side", &T::side, opt, omit)
                .documented("Side of the trade, canonicalized into snake_case (\"buy\"/\"sell\") when possible."),
            member("qty", &T::qty, Read::required)
                .documented("Filled quantity."),
            member("price", &T::price, opt, omit)
                .documented("Fill price."),
            member("order_id", &T::order_id, opt, omit)
                .documented("Optional Zelk order identifier linked to this fill."),
            member("open_close", &T::open_close, opt, omit)
                .documented("Optional canonical open/close flag, when provided by adapter."),
            member("hedge_flag", &T::hedge_flag, opt, omit)
                .documented("Optional canonical hedge flag, when provided by adapter."),
            member("broker_fill_id", &T::broker_fill_id, opt, omit)
                .documented("Optional broker-side fill identifier, when provided."),
            member("broker_order_id", &T::broker_order_id, opt, omit)
                .documented("Optional broker-side order identifier, when provided."),
            member("broker_contract_symbol", &T::broker_contract_symbol, opt, omit)
                .documented("Optional broker-side contract symbol, when provided."),
            member("c_strategy", &T::c_strategy, opt, omit)
                .documented("Optional strategy tag from adapter, when provided."),
            member("commission", &T::commission, opt, omit)
                .documented("Optional commission amount from adapter, when provided."),
            member("trade_date", &T::trade_date, opt, omit)
                .documented("Optional trade date (ISO string) from adapter, when provided."),
            member("currency", &T::currency, opt, omit)
                .documented("Optional currency code from adapter, when provided."),
            member("c_book", &T::c_book, opt, omit)
                .documented("Optional C-book tag from adapter, when provided."),
            member("order_reference", &T::order_reference, opt, omit)
                .documented("Optional order reference / ticket id from adapter, when provided."),
            member("original_user_id", &T::original_user_id, opt, omit)
                .documented("Optional original user id from adapter, when provided."),
            member("timestamp", &T::timestamp, opt, omit)
                .documented("Optional timestamp (ISO string from Zelk)."),
            member("latency", &T::latency, Read::defaulted),
        };
    }
};

// One position row: the figures are carried as the back-end reports them.
struct TraderAccountPosition {
    // A row has no contract_id: its contract is given by these three texts, and the second is
    // called contract_name here but product_name in a fill.
    std::string exchange_name;
    std::string contract_name;
    std::string contract_date;
    // The two sides are held apart and not netted: buys 5 and sells 2 stay as 5 and 2, never as 3.
    std::int64_t buys = 0;
    std::int64_t sells = 0;
    double buy_avg_price = 0;
    double sell_avg_price = 0;
    std::optional<std::string> last_price;  // text, unlike the other prices
    double un_pl = 0;
    double closed_pl = 0;
    double commission = 0;
    double used_margin = 0;
    // Repeats the account that the packet names. Nothing here compares the two, so code that
    // builds a packet must set both alike.
    std::string trader_account;
    std::optional<order_enums::CanonicalHedgeFlag> hedge_flag;
    std::string trade_day;
    double total_closed_pl = 0;
    // The settle figures stand beside used_margin, the average prices and un_pl. None is worked
    // out from another here, so setting one leaves its counterpart as it was.
    double settle_used_margin = 0;
    double buy_avg_price_settle = 0;
    double sell_avg_price_settle = 0;
    double position_profit = 0;
    double settle_unpl = 0;
    double defer_fee = 0;
    double buy_unpl_ratio = 0;
    double sell_unpl_ratio = 0;

    // The doubles are compared exactly, so a figure that differs only by rounding makes two rows
    // unequal, and a row holding a NaN is not even equal to itself.
    friend bool operator==(const TraderAccountPosition&, const TraderAccountPosition&) = default;

    static constexpr std::string_view wire_name = "TraderAccountPosition";
    static constexpr std::string_view wire_doc = "Trader account position row returned by Zelk.";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = TraderAccountPosition;
        // A missing figure makes the read fail instead of passing for a real 0; the zeros in the
        // struct serve only rows built in code.
        constexpr auto req = Read::required;
        constexpr auto omit = Write::omitted_when_none;
        // Only last_price and hedge_flag may be absent. In the positional form hedge_flag is value
        // 14 of 24 with required members after it, so its defaulted rule can't shorten the array;
        // it matters when members are given by name.
        return std::tuple{
            member("exchange_name", &T::exchange_name, req),
            member("contract_name", &T::contract_name, req),
            member("contract_date", &T::contract_date, req),
            member("buys", &T::buys, req),
            member("sells", &T::sells, req),
            member("buy_avg_price", &T::buy_avg_price, req),
            member("sell_avg_price", &T::sell_avg_price, req),
            member("last_price", &T::last_price, Read::optional, omit),
            member("un_pl", &T::un_pl, req),
            member("closed_pl", &T::closed_pl, req),
            member("commission", &T::commission, req),
            member("used_margin", &T::used_margin, req),
            member("trader_account", &T::trader_account, req),
            member("hedge_flag", &T::hedge_flag, Read::defaulted, omit)
                .described_as<order_enums::CanonicalHedgeFlag>(),
            member("trade_day", &T::trade_day, req),
            member("total_closed_pl", &T::total_closed_pl, req),
            member("settle_used_margin", &T::settle_used_margin, req),
            member("buy_avg_price_settle", &T::buy_avg_price_settle, req),
            member("sell_avg_price_settle", &T::sell_avg_price_settle, req),
            member("position_profit", &T::position_profit, req),
            member("settle_unpl", &T::settle_unpl, req),
            member("defer_fee", &T::defer_fee, req),
            member("buy_unpl_ratio", &T::buy_unpl_ratio, req),
            member("sell_unpl_ratio", &T::sell_unpl_ratio, req),
        };
    }
};

// Every current row of one account: it replaces whatever the desktop held for it.
struct TraderAccountPositionsPacket {
    // Needed even when there are no rows, since it alone then tells whose positions are now empty.
    std::string trader_account;
    std::vector<TraderAccountPosition> trader_account_positions;

    // Rows are compared in order, so two packets with the same rows in a different order are
    // unequal.
    friend bool operator==(const TraderAccountPositionsPacket&, const TraderAccountPositionsPacket&) = default;

    static constexpr std::string_view wire_name = "TraderAccountPositionsPacket";
    static constexpr std::string_view wire_doc = "Trader account positions packet (adapter → backend).";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = TraderAccountPositionsPacket;
        // An account without positions has to send an empty list; leaving the list out is a read
        // failure, so a cut-short packet isn't mistaken for an account that holds nothing.
        return std::tuple{member("trader_account", &T::trader_account, Read::required),
                          member("trader_account_positions", &T::trader_account_positions, Read::required)};
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
