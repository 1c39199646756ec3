#pragma once
// The canonical option exercise style: European, American or Bermudan.

#include <cstdint>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::option_style {

enum class OptionStyle : std::uint8_t { euro, ame, ber };

constexpr json::EnumTable<OptionStyle, 3> wire_table(OptionStyle) {
    return {"OptionStyle",
            {"euro", "ame", "ber"},
            {"Euro", "Ame", "Ber"},
            "Vozira canonical option style (european / american / bermudan)."};
}

}  // namespace vozira_shared::nats::nats_payload::option_style
