#pragma once
// The option priced: its side and strike.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_options_engine_math {

// Never travels between the programs: the pages know it as PricingOptionKind, apart from
// the wire model's option kind ("call"/"put").
enum class OptionKind : std::uint8_t { Call, Put };

constexpr vozira_shared::json::EnumTable<OptionKind, 2> wire_table(OptionKind) {
    return {"PricingOptionKind", {"Call", "Put"}, {"Call", "Put"}, "Vanilla option side."};
}

struct OptionSpec {
    OptionKind kind = OptionKind::Call;
    double strike = 0;

    static constexpr std::string_view wire_name = "OptionSpec";
    static constexpr std::string_view wire_doc =
        "The option priced: its kind and strike. The strike must be positive; the pricing refuses any other.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = OptionSpec;
        return std::tuple{member("kind", &T::kind, Read::required), member("strike", &T::strike, Read::required)};
    }
};

}  // namespace vozira_options_engine_math
