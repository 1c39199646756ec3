/*
 * Describes two pushed messages as plain structs whose wire_members tables tell the shared JSON
 * codec which key fills which member and how missing or null values are treated. A position row
 * takes over the member table of the system's own row and swaps a single entry, so the two stay in
 * step. Once decoded, a struct goes with the enumeration codes to to_trade_fill or
 * to_positions_packet, which return new records and leave their input unchanged.
 */
#pragma once
// The Zelk back-end's fills ("pbFillInfo") and position packets
// ("pbTraderAccountPositionPacket") as it pushes them, and their conversion onto the
// system's fill and position records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"

namespace ostrel::adapters::zelk {

// One fill as decoded: codes stay numbers and the price stays text until to_trade_fill translates
// them. The contract id is not a member; it is joined from exchange_name, product_name and
// contract_date.
struct ZelkTradeFill {
    std::string api_id;
    std::string exchange_name;
    std::string product_name;
    std::string contract_date;
    std::string trader_account;
    std::string fill_id;
    std::string order_id;
    std::string client_order_id;
    std::optional<std::string> original_order_id;
    std::int32_t side = 0;  // the back-end's order-side code
    std::int32_t lots = 0;
    std::string price;      // text, never a JSON number
    std::string filled_time;
    // A fill without this member keeps 0, and that 0 is looked up like a sent code.
    std::int32_t open_close = 0;
    // Optional, unlike open_close, so a missing flag skips the lookup instead of being taken for
    // code 0.
    std::optional<std::int32_t> hedge_flag;
    std::optional<std::string> broker_fill_id;
    std::optional<std::string> broker_order_id;
    std::optional<std::string> broker_contract_symbol;
    std::string c_strategy;
    double commission = 0;
    std::string trade_date;
    std::optional<std::string> currency;
    std::string user_id;
    std::optional<std::string> c_book;
    std::string order_reference;
    std::string original_user_id;
    std::optional<std::string> request_guid;
    std::optional<std::string> request_event;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    std::optional<std::string> action_message;

    friend bool operator==(const ZelkTradeFill&, const ZelkTradeFill&) = default;

    static constexpr std::string_view wire_name = "ZelkTradeFill";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkTradeFill;
        constexpr auto req = Read::required;
        constexpr auto d = Read::defaulted;  // null refused, except for the optional members
        // In the positional form of a record the order of these rows decides which value fills
        // which member, so a row may be added or moved only in step with the sender's layout.
        return std::tuple{
            member("api_id", &T::api_id, req),
            member("exchange_name", &T::exchange_name, req),
            member("product_name", &T::product_name, req),
            member("contract_date", &T::contract_date, req),
            member("trader_account", &T::trader_account, req),
            member("fill_id", &T::fill_id, req),
            member("order_id", &T::order_id, req),
            member("client_order_id", &T::client_order_id, req),
            member("original_order_id", &T::original_order_id, d),
            member("side", &T::side, req),
            member("lots", &T::lots, req),
            member("price", &T::price, req),
            member("filled_time", &T::filled_time, req),
            member("open_close", &T::open_close, d),
            member("hedge_flag", &T::hedge_flag, d),
            member("broker_fill_id", &T::broker_fill_id, d),
            member("broker_order_id", &T::broker_order_id, d),
            member("broker_contract_symbol", &T::broker_contract_symbol, d),
            member("c_strategy", &T::c_strategy, d),
            member("commission", &T::commission, d),
            member("trade_date", &T::trade_date, d),
            member("currency", &T::currency, d),
            member("user_id", &T::user_id, d),
            member("c_book", &T::c_book, d),
            member("order_reference", &T::order_reference, d),
            member("original_user_id", &T::original_user_id, d),
            member("request_guid", &T::request_guid, d),
            member("request_event", &T::request_event, d),
            member("error_code", &T::error_code, d),
            member("error_message", &T::error_message, d),
            member("action_message", &T::action_message, d),
        };
    }
};

// One position row: the members of the system's row, read by its rules, except that the
// hedge flag is still the back-end's code.
struct ZelkTraderAccountPosition : vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition {
    // Filled from the wire key "hedge_flag". The inherited hedge_flag member is not read from the
    // message; the conversion sets it from this code.
    std::int32_t hedge_code = 0;

    friend bool operator==(const ZelkTraderAccountPosition&, const ZelkTraderAccountPosition&) = default;

    static constexpr std::string_view wire_name = "ZelkTraderAccountPosition";
    static constexpr auto wire_members() {
        using Row = vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition;
        constexpr auto row = Row::wire_members();
        // Counted from 0, so this is the fourteenth entry. The assertion below stops the build if
        // a change to the system's row moves the flag, which would otherwise get the wrong entry
        // replaced.
        constexpr std::size_t hedge_at = 13;
        static_assert(std::get<hedge_at>(row).key == "hedge_flag");
        // The key is the same as in the entry it replaces, so the message keeps its shape; only
        // the target member differs.
        auto code = std::tuple{vozira_shared::json::member("hedge_flag", &ZelkTraderAccountPosition::hedge_code,
                                                           vozira_shared::json::Read::required)};
        // Before runs over 0 to 12, and After over the entries behind the replaced one. With 20
        // entries After is 0 to 5 and picks entries 14 to 19, which gives 13 + 1 + 6 = 20 again.
        return [&]<std::size_t... Before, std::size_t... After>(std::index_sequence<Before...>,
                                                                 std::index_sequence<After...>) {
            return std::tuple_cat(std::tuple{std::get<Before>(row)...}, code,
                                  std::tuple{std::get<hedge_at + 1 + After>(row)...});
        }(std::make_index_sequence<hedge_at>{},
               std::make_index_sequence<std::tuple_size_v<decltype(row)> - hedge_at - 1>{});
    }
};

struct ZelkTraderAccountPositionsPacket {
    std::string trader_account;
    std::vector<ZelkTraderAccountPosition> positions;

    friend bool operator==(const ZelkTraderAccountPositionsPacket&, const ZelkTraderAccountPositionsPacket&) = default;

    static constexpr std::string_view wire_name = "ZelkTraderAccountPositionsPacket";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkTraderAccountPositionsPacket;
        // These two keys are spelled without underscores, unlike the "hedge_flag" key inside the
        // rows. A packet lacking either one is refused.
        return std::tuple{member("TraderAccount", &T::trader_account, Read::required),
                          member("TraderAccountPositions", &T::positions, Read::required)};
    }
};

// A code that `codes` cannot resolve does not fail the conversion: the member concerned is none
// and the rest of the fill is kept.
vozira_shared::nats::nats_payload::ostrel::TradeFill to_trade_fill(const ZelkEnumCodes& codes, const ZelkTradeFill& fill);

// Gives one result row for each received row, in the same order, without merging duplicates.
vozira_shared::nats::nats_payload::ostrel::TraderAccountPositionsPacket to_positions_packet(
    const ZelkEnumCodes& codes, const ZelkTraderAccountPositionsPacket& packet);

}  // namespace ostrel::adapters::zelk
