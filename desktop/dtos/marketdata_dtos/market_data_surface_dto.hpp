/*
 * Three records nest: a batch holds surfaces, a surface holds points, and each level lists its own
 * JSON members for the codec. What identifies a point is split over two levels, expiry and strike
 * in the point, product and option kind in the surface's key. Timing is split too: each point has
 * its own computation time, while one latency record serves the whole batch.
 */
#pragma once
// The surface event's records: the current volatility points of recently computed options,
// grouped by the surface (product and option kind) they lie on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace vozira_kelvo::dtos::marketdata_dtos {

struct SurfacePointDto {
    // Expiry and strike place the point within its surface only; taken out of the surface, it no
    // longer tells its product or whether it is a call or a put.
    std::int64_t expiry_epoch_ms = 0;
    double strike = 0;
    // 0.25 stands for 25% a year.
    double iv = 0;  // annual fraction
    std::string source;  // "Direct" or "Interpolated"
    // The one member here that a reader may find missing. When empty it is written as null, not
    // left out, so the key is still there.
    std::optional<double> bid_ask_width;  // this program sends none
    std::int64_t last_update_ms = 0;  // when the point was computed
    // Comes without labels, unlike the flags in MarketDataGreeks, so a reader has to test the bits
    // itself.
    std::uint32_t warning_flags = 0;

    // Includes last_update_ms: a point computed again with the same volatility, at 2000 instead of
    // 1000, compares unequal.
    friend bool operator==(const SurfacePointDto&, const SurfacePointDto&) = default;

    static constexpr std::string_view wire_name = "SurfacePointDto";
    // The leading blank is part of the text.
    static constexpr std::string_view wire_doc = " A single IV point on the surface.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = SurfacePointDto;
        constexpr auto req = Read::required;
        return std::tuple{member("expiry_epoch_ms", &T::expiry_epoch_ms, req),
                          member("strike", &T::strike, req),
                          member("iv", &T::iv, req),
                          member("source", &T::source, req),
                          member("bid_ask_width", &T::bid_ask_width, Read::optional, Write::null_when_none),
                          member("last_update_ms", &T::last_update_ms, req),
                          member("warning_flags", &T::warning_flags, req)};
    }
};

struct MarketDataIvSurface {
    // Calls and puts have separate keys, so one product can take up two surfaces. JSON escapes a
    // backslash, so each separator appears doubled in the written text.
    std::string product_kind_key;  // exchange\product\call or \put
    std::vector<SurfacePointDto> points;

    friend bool operator==(const MarketDataIvSurface&, const MarketDataIvSurface&) = default;

    static constexpr std::string_view wire_name = "MarketDataIvSurface";
    static constexpr std::string_view wire_doc = " Incremental update batch for a product/kind IV surface.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = MarketDataIvSurface;
        return std::tuple{member("product_kind_key", &T::product_kind_key, Read::required),
                          member("points", &T::points, Read::required)};
    }
};

struct MarketDataIvSurfaceBatch {
    // Nothing here merges entries: two with the same key can stand side by side, and equality
    // depends on their order.
    std::vector<MarketDataIvSurface> updates;
    vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps latency;  // backend_emitted_ms only

    friend bool operator==(const MarketDataIvSurfaceBatch&, const MarketDataIvSurfaceBatch&) = default;

    static constexpr std::string_view wire_name = "MarketDataIvSurfaceBatch";
    static constexpr std::string_view wire_doc = " Batched IV surface updates across contracts.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = MarketDataIvSurfaceBatch;
        return std::tuple{member("updates", &T::updates, Read::required),
                          member("latency", &T::latency, Read::required)};
    }
};

}  // namespace vozira_kelvo::dtos::marketdata_dtos
