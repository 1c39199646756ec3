#pragma once
// Prices, greeks and implied volatilities of European options on futures (generalised
// Black-Scholes with rate r and carry q; Black-76 when q = r), with the records the desktop
// and the pages share. Pure computation: every function may run on any thread at once.
//
//   PriceRequest request{PricingModel::Black76, {OptionKind::Call, 100}, market, 0.3,
//                        PRICE_FLAG_GREEKS | PRICE_FLAG_DIAGNOSTICS};
//   auto priced = PricingEngine::price_with_scales(request, {252, 100});
//   auto implied = PricingEngine::implied_vol(request, priced->price, 0.4);

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "option-pricing-math/src/instruments/option.hpp"
#include "option-pricing-math/src/types/defs.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/result.hpp"

namespace vozira_options_engine_math {

inline constexpr std::uint32_t PRICE_FLAG_GREEKS = 1;
inline constexpr std::uint32_t PRICE_FLAG_DIAGNOSTICS = 2;

// Warning flags, in the order of their labels.
inline constexpr std::uint32_t LOW_VEGA = 1;
inline constexpr std::uint32_t NEAR_EXP = 2;
inline constexpr std::uint32_t VOL_CLAMP = 4;
inline constexpr std::uint32_t MAX_ITER = 8;
inline constexpr std::uint32_t INTRINSIC = 16;
inline constexpr std::uint32_t SURFACE = 32;
inline constexpr std::uint32_t STALE = 64;

struct MarketSnapshot {
    double underlying = 0;
    double rate = 0;
    double dividend_yield = 0;
    std::int64_t asof_epoch_ms = 0;
    std::int64_t expiry_epoch_ms = 0;
    DayCount day_count = DayCount::Act365F;

    static constexpr std::string_view wire_name = "MarketSnapshot";
    static constexpr std::string_view wire_doc =
        "Market inputs for pricing/IV: underlying (or forward), rates, carry, and timing.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = MarketSnapshot;
        return std::tuple{member("underlying", &T::underlying, Read::required),
                          member("rate", &T::rate, Read::required),
                          member("dividend_yield", &T::dividend_yield, Read::required),
                          member("asof_epoch_ms", &T::asof_epoch_ms, Read::required),
                          member("expiry_epoch_ms", &T::expiry_epoch_ms, Read::required),
                          member("day_count", &T::day_count, Read::required)};
    }
};

struct PriceRequest {
    PricingModel model = PricingModel::Black76;
    OptionSpec option;
    MarketSnapshot market;
    double vol = 0;  // not read by the implied-volatility search
    std::uint32_t flags = 0;

    static constexpr std::string_view wire_name = "PriceRequest";
    static constexpr std::string_view wire_doc =
        "Full pricing request: model, contract, market snapshot, vol, and requested outputs.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = PriceRequest;
        return std::tuple{member("model", &T::model, Read::required), member("option", &T::option, Read::required),
                          member("market", &T::market, Read::required), member("vol", &T::vol, Read::required),
                          member("flags", &T::flags, Read::required)};
    }
};

// Unscaled: delta per unit of underlying, gamma per unit squared, vega per 1.0 of
// volatility, theta per year of calendar time, rho per 1.0 of rate.
struct Greeks {
    double delta = 0;
    double gamma = 0;
    double vega = 0;
    double theta = 0;
    double rho = 0;

    friend bool operator==(const Greeks&, const Greeks&) = default;

    static constexpr std::string_view wire_name = "Greeks";
    static constexpr std::string_view wire_doc = "Model-consistent Greeks (unscaled).";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = Greeks;
        return std::tuple{member("delta", &T::delta, Read::required), member("gamma", &T::gamma, Read::required),
                          member("vega", &T::vega, Read::required), member("theta", &T::theta, Read::required),
                          member("rho", &T::rho, Read::required)};
    }
};

struct Diagnostics {
    std::uint32_t warning_flags = 0;
    std::uint16_t iterations = 0;  // Newton iterations, Brent steps and bisection halvings
    bool converged = false;

    friend bool operator==(const Diagnostics&, const Diagnostics&) = default;

    static constexpr std::string_view wire_name = "Diagnostics";
    static constexpr std::string_view wire_doc = "Diagnostics for pricing/IV operations.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = Diagnostics;
        return std::tuple{member("warning_flags", &T::warning_flags, Read::required),
                          member("iterations", &T::iterations, Read::required),
                          member("converged", &T::converged, Read::required)};
    }
};

struct GreekScales {
    double theta_days_per_year = 1;
    double vega_divisor = 1;

    static constexpr std::string_view wire_name = "GreekScales";
    static constexpr std::string_view wire_doc = "How to present Greeks to callers.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = GreekScales;
        return std::tuple{
            member("theta_days_per_year", &T::theta_days_per_year, Read::required)
                .documented("Theta denominator: typically 365.0 (calendar) or 252.0 (trading days)."),
            member("vega_divisor", &T::vega_divisor, Read::required)
                .documented("Vega divisor: 100.0 converts from per-1.0 vol to per 1% vol."),
        };
    }
};

enum class ThetaUnit : std::uint8_t { PerYear, PerDay252, PerDay365 };

constexpr vozira_shared::json::EnumTable<ThetaUnit, 3> wire_table(ThetaUnit) {
    return {"ThetaUnit", {"PerYear", "PerDay252", "PerDay365"}, {"PerYear", "PerDay252", "PerDay365"},
            "Theta unit labeling used in `GreekUnits`."};
}

enum class VegaUnit : std::uint8_t { Per1Vol, Per1Pct };

constexpr vozira_shared::json::EnumTable<VegaUnit, 2> wire_table(VegaUnit) {
    return {"VegaUnit", {"Per1Vol", "Per1Pct"}, {"Per1Vol", "Per1Pct"}, "Vega unit labeling used in `GreekUnits`."};
}

struct GreekUnits {
    ThetaUnit theta = ThetaUnit::PerYear;
    VegaUnit vega = VegaUnit::Per1Vol;

    friend bool operator==(const GreekUnits&, const GreekUnits&) = default;

    static constexpr std::string_view wire_name = "GreekUnits";
    static constexpr std::string_view wire_doc = "Declares the units associated with returned Greeks.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = GreekUnits;
        return std::tuple{member("theta", &T::theta, Read::required), member("vega", &T::vega, Read::required)};
    }
};

struct PriceResponse {
    double price = 0;
    Greeks greeks;  // all 0 unless PRICE_FLAG_GREEKS was asked for
    double used_vol = 0;
    GreekUnits greek_units;
    Diagnostics diagnostics;  // all zero unless PRICE_FLAG_DIAGNOSTICS was asked for

    static constexpr std::string_view wire_name = "PriceResponse";
    static constexpr std::string_view wire_doc = "Pricing response with optional Greeks and diagnostics.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = PriceResponse;
        return std::tuple{
            member("price", &T::price, Read::required),
            member("greeks", &T::greeks, Read::required),
            member("used_vol", &T::used_vol, Read::required)
                .documented("Volatility actually used for this pricing call (could be implied or user-supplied)."),
            member("greek_units", &T::greek_units, Read::required),
            member("diagnostics", &T::diagnostics, Read::required),
        };
    }
};

struct IvSolution {
    double iv = 0;  // within [0.000001, 5.0]
    Diagnostics diagnostics;

    static constexpr std::string_view wire_name = "IvSolution";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = IvSolution;
        return std::tuple{member("iv", &T::iv, Read::required), member("diagnostics", &T::diagnostics, Read::required)};
    }
};

enum class PricingErrorKind : std::uint8_t { InvalidInput, Numerical };

// A rejected input or a failed computation, with its fixed English message.
struct PricingError {
    PricingErrorKind kind;
    std::string_view message;

    friend bool operator==(const PricingError&, const PricingError&) = default;
};

std::string_view kind_name(PricingErrorKind kind);

template <class T>
using PricingResult = vozira_shared::Result<T, PricingError>;

// The labels of the set flags in rising bit order; bits above STALE are ignored.
std::vector<std::string_view> warning_labels_from_flags(std::uint32_t flags);

struct PricingEngine {
    // The price with its greeks (vega divided by `vega_divisor`, theta by
    // `theta_days_per_year`) and their units.
    static PricingResult<PriceResponse> price_with_scales(const PriceRequest& request, const GreekScales& scales);
    // The volatility at which the model gives `market_price`; the request's `vol` is unused.
    static PricingResult<IvSolution> implied_vol(const PriceRequest& request, double market_price,
                                                 std::optional<double> initial_guess);
    // Validated, unscaled pricing with the intrinsic floor and the warning flags.
    static PricingResult<PriceResponse> price_internal(const PriceRequest& request);
};

}  // namespace vozira_options_engine_math
