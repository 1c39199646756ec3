#pragma once
// The latency marks of the live-data pipeline: when each hop handled a message, in
// milliseconds since the Unix epoch. Each stage sets only its own marks.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct PipelineTimestamps {
    std::optional<std::uint64_t> zelk_received_ms;
    std::optional<std::uint64_t> sent_to_nats_ms;
    std::optional<std::uint64_t> backend_received_ms;
    std::optional<std::uint64_t> compute_started_ms;
    std::optional<std::uint64_t> compute_finished_ms;
    std::optional<std::uint64_t> backend_emitted_ms;
    std::optional<std::uint64_t> frontend_received_ms;
    std::optional<std::uint64_t> frontend_rendered_ms;

    friend bool operator==(const PipelineTimestamps&, const PipelineTimestamps&) = default;

    static constexpr std::string_view wire_name = "PipelineTimestamps";
    // The pages' event bridge stamps these marks on arrival (see shared/json/describe.hpp).
    static constexpr bool latency_record = true;
    static constexpr std::string_view wire_doc = "Per-hop latency markers carried alongside Ostrel events.";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = PipelineTimestamps;
        // Every mark may be left out of the positional form too.
        constexpr auto r = Read::defaulted;
        constexpr auto w = Write::omitted_when_none;
        return std::tuple{
            member("zelk_received_ms", &T::zelk_received_ms, r, w),
            member("sent_to_nats_ms", &T::sent_to_nats_ms, r, w),
            member("backend_received_ms", &T::backend_received_ms, r, w),
            member("compute_started_ms", &T::compute_started_ms, r, w),
            member("compute_finished_ms", &T::compute_finished_ms, r, w),
            member("backend_emitted_ms", &T::backend_emitted_ms, r, w),
            member("frontend_received_ms", &T::frontend_received_ms, r, w),
            member("frontend_rendered_ms", &T::frontend_rendered_ms, r, w),
        };
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
