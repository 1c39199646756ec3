#pragma once
// The Zelk back-end's price message ("MarketDataPrice") as it sends it, its mapping onto
// the system's price record, and the decimal places its raw price texts show.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

// A level's price: the back-end sends a JSON number or a numeric string; a blank string
// or null is no price. The decimal places its text shows are kept: the desktop falls back
// on them when it does not know the contract's tick size.
struct LevelPrice {
    std::optional<double> value;
    std::optional<std::uint8_t> places;
    friend bool operator==(const LevelPrice&, const LevelPrice&) = default;
};

// Open interest as any whole JSON number: what does not fit 0 .. 2^64 - 1 is no figure.
struct OpenInterest {
    std::optional<std::uint64_t> value;
    friend bool operator==(const OpenInterest&, const OpenInterest&) = default;
};

struct ZelkPriceLevel {
    std::optional<std::uint64_t> v;
    LevelPrice p;

    friend bool operator==(const ZelkPriceLevel&, const ZelkPriceLevel&) = default;

    static constexpr std::string_view wire_name = "ZelkPriceLevel";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("v", &ZelkPriceLevel::v, Read::defaulted),
                          member("p", &ZelkPriceLevel::p, Read::defaulted)};
    }
};

struct ZelkMarketDataPrice {
    std::string contract_id;
    std::optional<std::int32_t> instrument_status_value;
    std::optional<ZelkPriceLevel> last;
    std::optional<ZelkPriceLevel> bid;
    std::optional<ZelkPriceLevel> offer;
    std::optional<ZelkPriceLevel> max;  // upper price limit
    std::optional<ZelkPriceLevel> min;  // lower price limit
    std::optional<double> o;
    std::optional<double> c;
    std::optional<double> h;
    std::optional<double> l;
    std::optional<double> prev_sett;
    std::optional<double> sett;
    std::optional<std::uint64_t> vol;
    std::optional<std::string> timestamp;
    std::optional<std::string> tradeday;
    OpenInterest open_interest;

    friend bool operator==(const ZelkMarketDataPrice&, const ZelkMarketDataPrice&) = default;

    static constexpr std::string_view wire_name = "ZelkMarketDataPrice";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkMarketDataPrice;
        constexpr auto d = Read::defaulted;
        return std::tuple{
            member("contract_id", &T::contract_id, Read::required),
            member("instrument_status_value", &T::instrument_status_value, d),
            member("last", &T::last, d),
            member("bid", &T::bid, d),
            member("offer", &T::offer, d),
            member("max", &T::max, d),
            member("min", &T::min, d),
            member("o", &T::o, d),
            member("c", &T::c, d),
            member("h", &T::h, d),
            member("l", &T::l, d),
            member("prev_sett", &T::prev_sett, d),
            member("sett", &T::sett, d),
            member("vol", &T::vol, d),
            member("timestamp", &T::timestamp, d),
            member("tradeday", &T::tradeday, d),
            member("open_interest", &T::open_interest, d),
        };
    }
};

// The most decimal places among the raw texts of the last, bid and offer prices, when the
// message's "result" is an object (a record in positional form shows none); none when no
// price shows any. Read together with the record: a message without a "result", whose
// "data" or top level would be looked at instead, fails its decode and is never published.
std::optional<std::uint8_t> price_decimals_from_raw(const ZelkDocument& message, const ZelkMarketDataPrice& price);

// The system's price record; the change against the previous settlement is computed in
// exact decimal, whose failure (NM0001) is the only one.
Result<vozira_shared::nats::nats_payload::ostrel::MarketDataPrice, vozira_shared::error::ApiError>
into_market_data_price(const ZelkMarketDataPrice& price);

}  // namespace ostrel::adapters::zelk

namespace vozira_shared::json {

template <>
struct Codec<ostrel::adapters::zelk::LevelPrice> {
    static void read(TextReader& r, ostrel::adapters::zelk::LevelPrice& out);
    static void read(const JsonValue& v, ostrel::adapters::zelk::LevelPrice& out);
};

template <>
struct Codec<ostrel::adapters::zelk::OpenInterest> {
    static void read(TextReader& r, ostrel::adapters::zelk::OpenInterest& out);
    static void read(const JsonValue& v, ostrel::adapters::zelk::OpenInterest& out);
};

}  // namespace vozira_shared::json
