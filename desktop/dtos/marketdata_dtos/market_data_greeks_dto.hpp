/*
 * Two plain value records, the snapshot of greeks nested in the wider record, which also carries
 * the prices, times and solver outcome behind it. Each describes its own JSON form in
 * wire_members(), a constexpr tuple that pairs a key with a pointer to member, so the codec works
 * from that list and not from the struct layout. Every member of both is marked required, so
 * neither record has a partial form.
 */
#pragma once
// The greeks event's record: one option's implied volatility and greeks as computed on one
// of its price ticks, with the prices and times they came from.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace vozira_kelvo::dtos::marketdata_dtos {

// Theta per trading day of a 252-day year, vega per volatility point (see greek_units).
struct MarketDataGreeksSnapshot {
    double delta = 0;
    double gamma = 0;
    // A vega of 0.2 means that a volatility rise from 20% to 21% moves the option price by about
    // 0.2.
    double vega = 0;
    // A yearly theta of -25.2 stands here as -0.1, since -25.2 / 252 = -0.1.
    double theta = 0;
    double rho = 0;

    // Compares the doubles exactly, so a record holding a NaN is not even equal to itself.
    friend bool operator==(const MarketDataGreeksSnapshot&, const MarketDataGreeksSnapshot&) = default;

    static constexpr std::string_view wire_name = "MarketDataGreeksSnapshot";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = MarketDataGreeksSnapshot;
        // This list is kept by hand: a field added to the struct but not here still compiles and
        // counts in operator==, yet has no key on the wire.
        return std::tuple{member("delta", &T::delta, Read::required), member("gamma", &T::gamma, Read::required),
                          member("vega", &T::vega, Read::required), member("theta", &T::theta, Read::required),
                          member("rho", &T::rho, Read::required)};
    }
};

struct MarketDataGreeks {
    std::string contract_id;
    std::string underlying_contract_id;
    vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps latency;  // compute_started_ms, compute_finished_ms
    std::int64_t asof_epoch_ms = 0;
    std::int64_t expiry_epoch_ms = 0;
    double underlying_price = 0;
    double option_price = 0;
    double iv = 0;
    // A value of 5 has bits 0 and 2 set, so the label of bit 0 comes before that of bit 2. Nothing
    // here ties the two members together; whoever fills one must fill the other.
    std::uint32_t warning_flags = 0;
    std::vector<std::string> warning_labels;  // of warning_flags, in rising bit order
    bool converged = false;
    vozira_options_engine_math::GreekUnits greek_units;
    MarketDataGreeksSnapshot greeks;

    friend bool operator==(const MarketDataGreeks&, const MarketDataGreeks&) = default;

    static constexpr std::string_view wire_name = "MarketDataGreeks";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = MarketDataGreeks;
        constexpr auto req = Read::required;
        return std::tuple{member("contract_id", &T::contract_id, req),
                          member("underlying_contract_id", &T::underlying_contract_id, req),
                          member("latency", &T::latency, req),
                          member("asof_epoch_ms", &T::asof_epoch_ms, req),
                          member("expiry_epoch_ms", &T::expiry_epoch_ms, req),
                          member("underlying_price", &T::underlying_price, req),
                          member("option_price", &T::option_price, req),
                          member("iv", &T::iv, req),
                          member("warning_flags", &T::warning_flags, req),
                          member("warning_labels", &T::warning_labels, req),
                          member("converged", &T::converged, req),
                          member("greek_units", &T::greek_units, req),
                          member("greeks", &T::greeks, req)};
    }
};

}  // namespace vozira_kelvo::dtos::marketdata_dtos
