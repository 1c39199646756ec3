#pragma once
// The model and day-count choices of a pricing request.

#include <cstdint>

#include "shared/json/codec.hpp"

namespace vozira_options_engine_math {

enum class PricingModel : std::uint8_t { Black76 };

constexpr vozira_shared::json::EnumTable<PricingModel, 1> wire_table(PricingModel) {
    return {"PricingModel", {"Black76"}, {"Black76"},
            "Supported pricing models (currently Black-76 forward/futures formulation)."};
}

enum class DayCount : std::uint8_t { Act365F, Act360 };

constexpr vozira_shared::json::EnumTable<DayCount, 2> wire_table(DayCount) {
    return {"DayCount", {"Act365F", "Act360"}, {"Act365F", "Act360"},
            "Day-count conventions for year fraction calculations in pricing and Greeks."};
}

// The length of a year in epoch milliseconds under a day count.
constexpr double year_ms(DayCount day_count) {
    return day_count == DayCount::Act360 ? 31'104'000'000.0 : 31'536'000'000.0;
}

}  // namespace vozira_options_engine_math
