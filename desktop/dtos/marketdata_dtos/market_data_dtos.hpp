/*
 * Gives the pages' subscription commands their JSON form. A source record says who is asking, and
 * the two request records join it to what is wanted: contract symbols in one, option series in the
 * other. into_domain carries a source over to the domain type, where its key is checked, so a
 * record that reads well here may still be turned down later. The wire_doc and documented texts
 * describe the records and do not enforce anything.
 */
#pragma once
// The records the pages name market-data sources and subscriptions with: the price,
// depth, greeks and surface commands take them under the argument `dto`.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/domain/marketdata_dm/market_data_source.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"

namespace vozira_kelvo::dtos::marketdata_dtos {

using domain::marketdata_dm::MarketDataSourceId;
using domain::marketdata_dm::MarketDataSourceType;

// Identifies a subscriber by up to four parts whose meaning depends on the kind: a window uses a
// dock-layout key and a panel id, a task uses its task id as the primary id.
struct MarketDataSourceIdDto {
    // The default matters only for a record built in code; a page has to send the kind, as the
    // member is required.
    MarketDataSourceType kind = MarketDataSourceType::window;
    std::string source;
    // Optional, so an absent id stays distinct from an empty string, and into_domain passes that
    // difference on.
    std::optional<std::string> primary_id;
    std::optional<std::string> sub_id;

    // Compares the four members exactly, so letter case and blanks count.
    friend bool operator==(const MarketDataSourceIdDto&, const MarketDataSourceIdDto&) = default;

    // The members as they are: the source key checks them.
    MarketDataSourceId into_domain() const { return {kind, source, primary_id, sub_id}; }

    static constexpr std::string_view wire_name = "MarketDataSourceIdDto";
    static constexpr std::string_view wire_doc = "Identity of a market data source, as the page sends it.";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = MarketDataSourceIdDto;
        // Both ids may be missing on reading but are written as null, so a written source shows
        // four members. For a window source without a panel, "subId" is there with the value null.
        return std::tuple{
            json::member("kind", &T::kind, json::Read::required).documented("window or task"),
            json::member("source", &T::source, json::Read::required).documented("window label or task name"),
            json::member("primaryId", &T::primary_id, json::Read::optional, json::Write::null_when_none)
                .debug_as("primary_id")
                .documented("dock-layout key (window) or task id (task)"),
            json::member("subId", &T::sub_id, json::Read::optional, json::Write::null_when_none)
                .debug_as("sub_id")
                .documented("panel id (window)"),
        };
    }
};

// Serves subscribing and releasing alike; the record does not say which, so that comes from the
// command it is sent with.
struct MarketDataSubRequestDto {
    MarketDataSourceIdDto source;
    std::vector<std::string> symbols;  // contract ids, used verbatim

    // The lists are compared in order: [A, B] and [B, A] are unequal although they name the same
    // contracts, and a repeated symbol counts as well.
    friend bool operator==(const MarketDataSubRequestDto&, const MarketDataSubRequestDto&) = default;

    static constexpr std::string_view wire_name = "MarketDataSubRequestDto";
    static constexpr std::string_view wire_doc = "Symbols a market data source subscribes or releases.";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = MarketDataSubRequestDto;
        return std::tuple{json::member("source", &T::source, json::Read::required),
                          json::member("symbols", &T::symbols, json::Read::required)};
    }
};

// Names one series by exchange, product and option kind together. An item holds a single kind, so
// two kinds of the same product take two items.
struct MarketDataSurfaceSubItemDto {
    std::string exchange;
    std::string product;
    // The braces give the enum a zero value in place of an indeterminate one until it is set; on
    // reading, the page has to supply it.
    vozira_shared::nats::nats_payload::option_kind::OptionKind option_kind{};

    friend bool operator==(const MarketDataSurfaceSubItemDto&, const MarketDataSurfaceSubItemDto&) = default;

    static constexpr std::string_view wire_name = "MarketDataSurfaceSubItemDto";
    static constexpr std::string_view wire_doc = "One option series of a volatility surface subscription.";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = MarketDataSurfaceSubItemDto;
        return std::tuple{json::member("exchange", &T::exchange, json::Read::required),
                          json::member("product", &T::product, json::Read::required),
                          json::member("optionKind", &T::option_kind, json::Read::required).debug_as("option_kind")};
    }
};

// The surface counterpart of the symbol request: the same source record, but with structured
// items, because a series takes three parts to name.
struct MarketDataSurfaceSubRequestDto {
    MarketDataSourceIdDto source;
    std::vector<MarketDataSurfaceSubItemDto> items;

    // Rests on the equality of the source and of each item, so those operators must stay for this
    // one to work; item order counts.
    friend bool operator==(const MarketDataSurfaceSubRequestDto&, const MarketDataSurfaceSubRequestDto&) = default;

    static constexpr std::string_view wire_name = "MarketDataSurfaceSubRequestDto";
    static constexpr std::string_view wire_doc = "Option series a market data source subscribes surfaces of.";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = MarketDataSurfaceSubRequestDto;
        // The source is a nested object under its own name, so its members do not mix with those
        // of the request.
        return std::tuple{json::member("source", &T::source, json::Read::required),
                          json::member("items", &T::items, json::Read::required)};
    }
};

}  // namespace vozira_kelvo::dtos::marketdata_dtos
