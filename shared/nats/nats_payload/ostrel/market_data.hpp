#pragma once
// Price updates for one contract: the bare record that the CQG worker publishes, the
// envelope that the Zelk worker wraps it in, the one reader the desktop's listener uses
// for both, and the snapping of the prices onto the contract's tick grid.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct MarketDataPrice {
    std::string contract_id;  // exchange\contract name\contract date
    PipelineTimestamps latency;
    double last_price = 0;
    double change = 0;  // against the previous settlement
    std::uint64_t volume = 0;
    std::optional<std::uint64_t> last_vol;
    std::optional<double> bid_price;
    std::optional<double> offer_price;
    std::optional<std::uint64_t> bid_volume;
    std::optional<std::uint64_t> offer_volume;
    std::optional<double> open;
    std::optional<double> close;
    std::optional<double> high;
    std::optional<double> low;
    std::optional<double> limit_up;
    std::optional<double> limit_down;
    std::optional<double> prev_settlement;
    std::optional<double> settlement;
    std::optional<std::uint64_t> open_interest;
    std::optional<std::string> trading_day;
    std::optional<std::string> timestamp;
    std::optional<std::int32_t> instrument_status_value;
    std::optional<bool> instrument_status;

    // Snaps the last price and every present price onto the grid of `tick_size` and
    // recomputes the change from them. A tick size that is not a finite number above zero
    // leaves the record as it is.
    void normalize_price_fields_to_tick_size(double tick_size);

    friend bool operator==(const MarketDataPrice&, const MarketDataPrice&) = default;

    static constexpr std::string_view wire_name = "MarketDataPrice";
    static constexpr std::string_view wire_doc = "Price update payload (worker → backend) for market data prices.";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = MarketDataPrice;
        constexpr auto req = Read::required;
        constexpr auto opt = Read::optional;
        constexpr auto nul = Write::null_when_none;
        // Every key is always written; only `latency` and `instrument_status_value` may be
        // left out of the positional form.
        return std::tuple{
            member("contract_id", &T::contract_id, req)
                .documented("Canonical contract identifier for the price update (e.g. \"SHFE\\\\ag\\\\202501\").\nThis should match the frontend watchlist symbol string."),
            member("latency", &T::latency, Read::defaulted),
            member("last_price", &T::last_price, req),
            member("change", &T::change, req),
            member("volume", &T::volume, req),
            member("last_vol", &T::last_vol, opt, nul)
                .documented("Last trade volume (from Zelk `last.v`), if provided."),
            member("bid_price", &T::bid_price, opt, nul),
            member("offer_price", &T::offer_price, opt, nul),
            member("bid_volume", &T::bid_volume, opt, nul),
            member("offer_volume", &T::offer_volume, opt, nul),
            member("open", &T::open, opt, nul),
            member("close", &T::close, opt, nul),
            member("high", &T::high, opt, nul),
            member("low", &T::low, opt, nul),
            member("limit_up", &T::limit_up, opt, nul),
            member("limit_down", &T::limit_down, opt, nul),
            member("prev_settlement", &T::prev_settlement, opt, nul),
            member("settlement", &T::settlement, opt, nul),
            member("open_interest", &T::open_interest, opt, nul),
            member("trading_day", &T::trading_day, opt, nul),
            member("timestamp", &T::timestamp, opt, nul),
            member("instrument_status_value", &T::instrument_status_value, Read::defaulted, nul),
            member("instrument_status", &T::instrument_status, opt, nul),
        };
    }
};

// The Zelk worker's price event: the price with the decimal scale it observed first for
// the contract, which consumers use only when the exchange's tick size is unknown.
struct MarketDataPriceEnvelope {
    MarketDataPrice price;
    std::optional<std::uint8_t> price_decimals;

    friend bool operator==(const MarketDataPriceEnvelope&, const MarketDataPriceEnvelope&) = default;

    static constexpr std::string_view wire_name = "MarketDataPriceEnvelope";
    static constexpr std::string_view wire_doc = "Market data price event plus non-price metadata observed at the transport boundary.";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = MarketDataPriceEnvelope;
        return std::tuple{
            member("price", &T::price, Read::required),
            member("price_decimals", &T::price_decimals, Read::optional, Write::omitted_when_none)
                .described_as<std::uint8_t>()
                .documented("Decimal scale observed from the first market-data price for this contract.\nConsumers use this only when exchange tick-size metadata is unavailable."),
        };
    }
};

// Reads the body of a price event, whichever worker sent it: an object with a "price" key
// is an envelope, anything else a bare price (given back with `price_decimals` none).
// The body is parsed into a JSON value first, so a syntax failure carries its position;
// a failure of the record itself carries only its message.
Result<MarketDataPriceEnvelope, json::ReadError> read_price_event(std::string_view body);

}  // namespace vozira_shared::nats::nats_payload::ostrel
