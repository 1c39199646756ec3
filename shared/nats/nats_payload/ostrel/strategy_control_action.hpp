#pragma once
// What a strategy control request asks of a working strategy order.

#include <cstdint>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

enum class StrategyControlAction : std::uint8_t { Cancel, Pause, Resume };

constexpr json::EnumTable<StrategyControlAction, 3> wire_table(StrategyControlAction) {
    return {"StrategyControlAction", {"cancel", "pause", "resume"}, {"Cancel", "Pause", "Resume"}};
}

}  // namespace vozira_shared::nats::nats_payload::ostrel
