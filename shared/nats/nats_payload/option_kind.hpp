#pragma once
// The canonical option kind shared by all adapters.

#include <cstdint>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::option_kind {

enum class OptionKind : std::uint8_t { call, put };

constexpr json::EnumTable<OptionKind, 2> wire_table(OptionKind) {
    return {"OptionKind",
            {"call", "put"},
            {"Call", "Put"},
            "Vozira canonical option kind (call / put) shared across adapters."};
}

}  // namespace vozira_shared::nats::nats_payload::option_kind
